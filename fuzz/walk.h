// A context driven the way the driver drives it, for the harnesses that go through the library
// interface: files loaded from memory, the coverage computed, one view made and the whole tree
// walked (links, coverage types, counts and rates, listing texts, jump targets, simple points),
// then everything freed. A run that ends through AbortRun or a banner is released whole.
#pragma once

#include <cstddef>
#include <cstdint>

struct Context;
struct FileReader;

namespace fuzz {

class ContextRun {
 public:
  // Creates the context, whose operations use up to jobs threads.
  explicit ContextRun(unsigned jobs = 1);
  ContextRun(const ContextRun &) = delete;
  ContextRun &operator=(const ContextRun &) = delete;
  // Frees the context, or what an ended run left behind.
  ~ContextRun();

  // Loads the bytes as an FDC file body (the lines after the version line) or as a trace file,
  // as LoadFile does once it knows the kind. False when the reader gave nothing or the run ended.
  bool LoadFdc(const uint8_t *data, size_t size);
  bool LoadTrace(const uint8_t *data, size_t size);
  // Loads the bytes as an FDC file body and, beside it, their second half as another, both
  // written to scratch files and read at once by LoadFiles on the context's threads. False when
  // neither loaded or the run ended.
  bool LoadFdcFiles(const uint8_t *data, size_t size);

  // ComputeCoverage, then a view and the full walk, then the view released. The walk must not
  // end the run, except for lack of memory.
  void ComputeAndWalk();

  // Whether the run has ended; nothing more is done then.
  bool Ended() const { return ended_; }
  // The context; null once the run has ended.
  Context *context() const { return context_; }

 private:
  template <typename Body>
  void step(Body body);
  void recover();

  Context *context_ = nullptr;
  FileReader *reader_ = nullptr;  // the reader being read, closed and freed after each load
  bool ended_ = false;
};

}  // namespace fuzz
