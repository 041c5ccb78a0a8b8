// Text decoding for the FDC reader: bytes of an FDC file, written in a named or the locale's
// encoding, turned into interned UTF-8 strings of the current pool.
#pragma once

#include <cstddef>

class QTextCodec;
struct PoolEntry;

// An encoding in which the texts of an FDC file are written. Plain value; the codec itself
// belongs to the text-codec facility and lives for the whole process.
struct TextDecoder {
  QTextCodec *codec;     // the codec; never null in a decoder that was handed out
  bool asciiCompatible;  // printable ASCII, tab, CR and LF decode to themselves
};

// The decoder of the locale's encoding.
TextDecoder LocaleDecoder();

// The decoder of the codec called name (any name or alias the codec facility knows, case
// ignored). False, with *decoder untouched, when the name is null, empty or unknown.
bool DecoderForName(const char *name, TextDecoder *decoder);

// Decodes length bytes with the decoder and interns the UTF-8 result in the current pool.
// Texts of printable ASCII, tabs and line ends are interned as they stand when the encoding
// maps them to themselves. Nothing (null) for an empty text.
PoolEntry *InternDecoded(const TextDecoder &decoder, const char *bytes, size_t length);
