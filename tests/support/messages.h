// Test support: the library's messages captured as records (kind, identifier, arguments), for
// tests that compare what a reader or check reported with what it should have.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// One message as the library sent it.
struct Message {
  int kind;                       // 2: shown to the user; 0: not shown
  std::string id;                 // the message identifier
  std::vector<std::string> args;  // the arguments, in order
  bool operator==(const Message &) const = default;
};

// The messages captured since the test last cleared them.
inline std::vector<Message> gMessages;

// A message callback that records every message in gMessages.
inline int captureMessage(int kind, const char *id, const char *const *args) {
  Message m{kind, id, {}};
  for (; *args; ++args) m.args.emplace_back(*args);
  gMessages.push_back(m);
  return 1;
}

}  // namespace testing_support
