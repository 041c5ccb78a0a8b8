// Text decoding for the FDC reader: codecs by name or from the locale, and the conversion of
// file bytes into interned UTF-8, skipping the codec for plain ASCII where that changes nothing.
#include "stx_rik_codec.h"

#include <QByteArray>
#include <QString>
#include <QTextCodec>
#include <mutex>

#include "alpha.h"

namespace {

// The longest piece of text handed to the codec at once (it counts in int).
constexpr size_t kLongestPiece = size_t{1} << 30;

// Bytes that every ASCII-based encoding maps to themselves: tab, LF, CR and printable ASCII.
// Escape, shift-in/shift-out and the other controls are left to the codec, since stateful
// encodings (ISO-2022, ...) give them meaning.
bool isPlainByte(unsigned char c) {
  return (c >= 0x20 && c <= 0x7E) || c == '\t' || c == '\n' || c == '\r';
}

bool isPlainText(const char *bytes, size_t length) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes);
  for (size_t i = 0; i < length; ++i)
    if (!isPlainByte(p[i])) return false;
  return true;
}

// Whether the codec decodes plain bytes to the same code points. The probe holds every plain
// byte, plus the openers of the encodings that give printable ASCII a second meaning (UTF-7's
// "+...-", HZ's "~{...~}"), so that those are found out.
bool decodesPlainAsItself(QTextCodec *codec) {
  QByteArray probe;
  probe.append('\t').append('\n').append('\r');
  for (char c = 0x20; c <= 0x7E; ++c) probe.append(c);
  probe.append("+AGE-~{!!~}");
  return codec->toUnicode(probe) == QString::fromLatin1(probe);
}

TextDecoder decoderOf(QTextCodec *codec) { return TextDecoder{codec, decodesPlainAsItself(codec)}; }

// Held while a codec is looked up or made, and probed: the codec facility hands a codec it has
// just made to other threads through no lock of its own, and readers on several threads ask for
// codecs at once.
std::mutex gCodecLock;

}  // namespace

TextDecoder LocaleDecoder() {
  // Found once for the process: the locale does not change during a run.
  static const TextDecoder locale = [] {
    std::lock_guard<std::mutex> lock(gCodecLock);
    return decoderOf(QTextCodec::codecForLocale());
  }();
  return locale;
}

bool DecoderForName(const char *name, TextDecoder *decoder) {
  if (!name || !*name) return false;
  std::lock_guard<std::mutex> lock(gCodecLock);
  QTextCodec *codec = QTextCodec::codecForName(QByteArray(name));
  if (!codec) return false;
  *decoder = decoderOf(codec);
  return true;
}

PoolEntry *InternDecoded(const TextDecoder &decoder, const char *bytes, size_t length) {
  if (length == 0) return nullptr;
  if (decoder.asciiCompatible && isPlainText(bytes, length))
    return InternBytes(bytes, static_cast<uint32_t>(length), CurrentPool());
  QString unicode;
  if (length <= kLongestPiece) {
    unicode = decoder.codec->toUnicode(bytes, static_cast<int>(length));
  } else {
    // The codec takes int lengths: a longer text goes through in pieces with the state carried,
    // and a sequence left incomplete at the very end is invalid, as it is in one piece.
    QTextCodec::ConverterState state;
    for (size_t done = 0; done < length;) {
      size_t piece = length - done < kLongestPiece ? length - done : kLongestPiece;
      unicode += decoder.codec->toUnicode(bytes + done, static_cast<int>(piece), &state);
      done += piece;
    }
    if (state.remainingChars) unicode += QChar(QChar::ReplacementCharacter);
  }
  QByteArray utf8 = unicode.toUtf8();
  return InternBytes(utf8.constData(), static_cast<uint32_t>(utf8.size()), CurrentPool());
}
