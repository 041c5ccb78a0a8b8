// Helpers shared by the coverage-model tests: a fresh string pool per test, builders for
// expressions, coverage types, links and element lists, and the check for an internal error.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "alpha.h"
#include "machine.h"
#include "message.h"
#include "tbs.h"
#include "tree.h"

// Every test of the model starts with its own current pool and an empty append cache.
class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    NewStringPool(&pool_);
    SetCurrentPool(pool_);
    SetAppendCache(&appendCache_);
    SetTextCallback(DefaultTextCallback);
  }
  void TearDown() override {
    SetAppendCache(nullptr);
    SetCurrentPool(nullptr);
    FreeStringPool(pool_);
  }
  StringPool *pool_ = nullptr;
  AppendCache appendCache_{};  // AppendElements' memory, as a reader keeps it
};

// ---- Expressions

inline Expr *Leaf(uintptr_t n) { return NewExpr(EXPR_ID, n, nullptr, nullptr); }

// Builds an expression from the FDC notation: numbers, '|' and '&' (left-grouping, '&' tighter),
// "( ... )" a group, "!( ... )" a marked group; test extras: "e7" a range element, "r1-5" a range,
// "s" before a number list "s1+2+3" a type sum.
class ExprReader {
 public:
  explicit ExprReader(const char *text) : p_(text) {}
  Expr *read() {
    Expr *e = orExpr();
    EXPECT_EQ(*p_, '\0') << "unread: " << p_;
    return e;
  }

 private:
  uintptr_t number() {
    char *end;
    uintptr_t n = std::strtoul(p_, &end, 10);
    EXPECT_NE(end, p_) << "number expected at " << p_;
    p_ = end;
    return n;
  }
  Expr *orExpr() {
    Expr *e = andExpr();
    while (*p_ == '|') {
      ++p_;
      e = NewExpr(EXPR_OR, 0, e, andExpr());
    }
    return e;
  }
  Expr *andExpr() {
    Expr *e = factor();
    while (*p_ == '&') {
      ++p_;
      e = NewExpr(EXPR_AND, 0, e, factor());
    }
    return e;
  }
  Expr *factor() {
    if (*p_ == '(' || (*p_ == '!' && p_[1] == '(')) {
      int16_t kind = *p_ == '!' ? EXPR_UNCOUNTED : EXPR_GROUP;
      p_ += kind == EXPR_UNCOUNTED ? 2 : 1;
      Expr *inner = orExpr();
      EXPECT_EQ(*p_, ')');
      ++p_;
      return NewExpr(kind, 0, inner, nullptr);
    }
    if (*p_ == 'e') {
      ++p_;
      return NewExpr(EXPR_ELEMENT, number(), nullptr, nullptr);
    }
    if (*p_ == 'r') {
      ++p_;
      Expr *low = Leaf(number());
      EXPECT_EQ(*p_, '-');
      ++p_;
      return NewExpr(EXPR_RANGE, 0, low, Leaf(number()));
    }
    if (*p_ == 's') {
      ++p_;
      Expr *e = Leaf(number());
      while (*p_ == '+') {
        ++p_;
        e = NewExpr(EXPR_SUM, 0, e, Leaf(number()));
      }
      return e;
    }
    return Leaf(number());
  }
  const char *p_;
};

inline Expr *X(const char *text) { return ExprReader(text).read(); }

// ---- Coverage types and links

// A group of types from (text, expression) pairs; a null expression text makes a label type.
struct TypeDecl {
  const char *text;
  const char *expr;
};
inline CoverageTypeGroup *MakeGroup(std::initializer_list<TypeDecl> decls) {
  CoverageTypeGroup *g = CheckedNew<CoverageTypeGroup>();
  CoverageType **tail = &g->first;
  for (const TypeDecl &d : decls) {
    *tail = NewCoverageType(QString::fromUtf8(d.text), d.expr ? X(d.expr) : nullptr);
    tail = &(*tail)->next;
  }
  return g;
}
inline CoverageTypeGroup *Chain(std::initializer_list<CoverageTypeGroup *> groups) {
  CoverageTypeGroup *first = nullptr, **tail = &first;
  for (CoverageTypeGroup *g : groups) {
    *tail = g;
    tail = &g->next;
  }
  return first;
}
inline CoverageType *TypeAt(CoverageTypeGroup *g, int i) {
  CoverageType *t = g->first;
  while (i-- > 0) t = t->next;
  return t;
}

// A new link with the count table of the groups, put last under parent (or after previous at
// the top level), as the FDC reader links its nodes.
inline Link *NewTestLink(CoverageTypeGroup *groups, Link *parent = nullptr,
                         Link *previous = nullptr, const char *name = nullptr) {
  Link *l = CheckedNew<Link>();
  l->name = name ? Intern(name) : nullptr;
  l->counts = NewCountTable(groups, &l->countCells);
  l->parent = parent;
  if (parent) {
    Link **slot = &parent->firstChild;
    while (*slot) {
      l->prevSibling = *slot;
      slot = &(*slot)->nextSibling;
    }
    *slot = l;
  } else if (previous) {
    previous->nextSibling = l;
    l->prevSibling = previous;
  }
  return l;
}

// Branches of type id at the start of the link, numbers from 100000, that no test names: with
// enough of them the link is searched through its hash tables instead of in list order.
inline void AddFillerBranches(Link *link, CoverageTypeGroup *groups, uintptr_t id, int count) {
  for (int i = 0; i < count; ++i) NewBranch(0, Leaf(100000 + i), groups, id, link, true);
}

// ---- Elements

inline Element *TextElt(const char *text, uint8_t state = 0) {
  return NewTextElement(text ? Intern(text) : nullptr, state);
}
inline Element *List(std::initializer_list<Element *> elements) {
  Element *first = nullptr;
  for (Element *e : elements) first = AppendElements(first, e);
  return first;
}
inline Text *TextOf(Element *e) { return static_cast<Text *>(e->payload); }
inline std::string Str(const Text *t) {
  return t && t->text ? std::string(EntryText(t->text)) : std::string("<null>");
}

// ---- Internal errors

// Shows every message on standard error, so that a death test can see its text.
inline int PrintMessage(int, const char *id, const char *const *args) {
  std::fprintf(stderr, "%s:", id);
  for (const char *const *a = args; a && *a; ++a) std::fprintf(stderr, " %s", *a);
  std::fprintf(stderr, "\n");
  return 1;
}

// A regular expression that matches the text literally.
inline std::string Literal(const std::string &text) {
  std::string re;
  for (char c : text) {
    if (std::strchr(".[]{}()*+?^$|\\", c)) re += '\\';
    re += c;
  }
  return re;
}

// The statement ends the run with the internal error of that text (AbortRun: status 7).
#define EXPECT_INTERNAL_ERROR(statement, text) \
  EXPECT_EXIT(                                 \
      {                                        \
        SetMessageCallback(PrintMessage);      \
        statement;                             \
      },                                       \
      ::testing::ExitedWithCode(7), Literal(std::string("VEZODI_MSG_INTERNAL_ERROR: ") + (text)))
