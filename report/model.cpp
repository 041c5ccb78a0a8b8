// Names the writers share: node kinds, classes, hit classes, and metric values that the library
// could not compute.
#include "model.h"

#include <cstdio>

#include "tbs_records.h"
#include "traces.h"

// Gives each NODE_ constant its name; any other kind falls to the default and reads as "KIND_"
// plus its decimal value, so kind 200 gives "KIND_200". std::to_string receives the uint8_t
// promoted to int, so the result is a number, not a character.
std::string KindName(uint8_t kind) {
  switch (kind) {
    case NODE_FILE:
      return "FILE";
    case NODE_CLASS:
      return "CLASS";
    case NODE_PACKAGE_SPEC:
      return "PACKAGE_SPEC";
    case NODE_PACKAGE:
      return "PACKAGE";
    case NODE_PACKAGE_GEN:
      return "PACKAGE_GEN";
    case NODE_PACKAGE_INST:
      return "PACKAGE_INST";
    case NODE_TASK_TYPE:
      return "TASK_TYPE";
    case NODE_TASK_OBJECT:
      return "TASK_OBJECT";
    case NODE_TASK:
      return "TASK";
    case NODE_FUNCTION_DECL:
      return "FUNCTION_DECL";
    case NODE_FUNCTION:
      return "FUNCTION";
    case NODE_FUNCTION_GEN:
      return "FUNCTION_GEN";
    case NODE_FUNCTION_INST:
      return "FUNCTION_INST";
    case NODE_CONSTRUCTOR:
      return "CONSTRUCTOR";
    case NODE_DESTRUCTOR:
      return "DESTRUCTOR";
    case NODE_METHOD:
      return "METHOD";
    case NODE_PROCEDURE_DECL:
      return "PROCEDURE_DECL";
    case NODE_PROCEDURE:
      return "PROCEDURE";
    case NODE_PROCEDURE_GEN:
      return "PROCEDURE_GEN";
    case NODE_PROCEDURE_INST:
      return "PROCEDURE_INST";
    case NODE_PROTECTED_TYPE:
      return "PROTECTED_TYPE";
    case NODE_PROTECTED_OBJECT:
      return "PROTECTED_OBJECT";
    case NODE_PROTECTED:
      return "PROTECTED";
    case NODE_ENTRY_DECL:
      return "ENTRY_DECL";
    case NODE_ENTRY_BODY:
      return "ENTRY_BODY";
    case NODE_LABEL:
      return "LABEL";
    case NODE_DECLARE:
      return "DECLARE";
    case NODE_STATE:
      return "STATE";
    case NODE_TRANSITION:
      return "TRANSITION";
    case NODE_CAPSULE:
      return "CAPSULE";
    case NODE_CHOICE_POINT:
      return "CHOICE_POINT";
    default:
      return "KIND_" + std::to_string(kind);
  }
}

// Turns a class into its JSON key. NotCovered only breaks out of the switch, so the return after
// it serves NotCovered and any value that is no enumerator at all.
const char *ClassKey(NodeClass nodeClass) {
  switch (nodeClass) {
    case NodeClass::Modified:
      return "modified";
    case NodeClass::Covered:
      return "covered";
    case NodeClass::Reviewed:
      return "reviewed";
    case NodeClass::PartiallyCovered:
      return "partiallyCovered";
    case NodeClass::NotCovered:
      break;
  }
  return "notCovered";
}

// Shaped like ClassKey, with spaces for people to read. A class added to one of the two switches
// needs the same case in the other.
const char *ClassLabel(NodeClass nodeClass) {
  switch (nodeClass) {
    case NodeClass::Modified:
      return "modified";
    case NodeClass::Covered:
      return "covered";
    case NodeClass::Reviewed:
      return "reviewed";
    case NodeClass::PartiallyCovered:
      return "partially covered";
    case NodeClass::NotCovered:
      break;
  }
  return "not covered";
}

// The bound check keeps the four-entry table from being read past its end. It holds only while
// HIT_CLASSES is at most four. For example 1 gives "TA", and any value of HIT_CLASSES or more
// gives "T?".
const char *HitClassCode(uint8_t hitClass) {
  static const char *const codes[] = {"TP", "TA", "TB", "TE"};
  return hitClass < HIT_CLASSES ? codes[hitClass] : "T?";
}

// Pages are numbered from 1, so index 0 becomes "f0001.html". %04zu only pads; it does not cut, so
// index 9999 gives "f10000.html". The 32 bytes hold the widest size_t with the prefix and the
// suffix.
std::string PageName(size_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "f%04zu.html", index + 1);
  return name;
}

// Searches for substrings, so "-nan" and "-inf" match as well as "nan" and "inf". The search is
// case-sensitive: "NaN" or "INF" would pass as computed values.
bool IsUncomputedMetric(std::string_view text) {
  return text.find("nan") != std::string_view::npos || text.find("inf") != std::string_view::npos;
}
