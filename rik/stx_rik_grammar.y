/* The FDC grammar: RIK statements with their header clauses, the listing items laid over the
   source text, and branch expressions; each action hands its construct to stx_rik_build. */

%code top {
#include <cstdint>

#include "alpha.h"
#include "files.h"
#include "machine.h"
#include "metrics.h"
#include "stx_rik.h"
#include "stx_rik_lexer.h"
#include "tbs.h"
#include "vezodi_io.h"

// The parse stack starts with room for 150 entries, doubles when full, and stops at a bound that
// keeps the nesting of the model shallow enough for the walks that recurse over it; past the
// bound the parse ends with "yacc stack overflow". It lives on the checked heap.
#define YYINITDEPTH 150
#define YYMAXDEPTH FDC_PARSE_DEPTH
#define YYMALLOC CheckedAlloc
#define YYFREE CheckedFree
}

%code requires {
#include <cstdint>

#include "stx_rik_build.h"
#include "tbs_records.h"
}

%code {
static int fdcylex(FDCYSTYPE *value, FdcReader *reader);
static void fdcyerror(FdcReader *reader, const char *message);
}

%define api.prefix {fdcy}
%define api.pure full
%parse-param {FdcReader *reader}
%lex-param {FdcReader *reader}
%define parse.error custom
%expect 0

%union {
  uint32_t number;               /* NUMBER, date, type identifiers */
  uint8_t code;                  /* node kind, hit class */
  PoolEntry *text;               /* STRING, TEXT, LINE_END: interned */
  Expr *expr;                    /* branch expressions, type sums */
  ElementList list;              /* items and listings */
  ChecksumRecord *checksum;      /* CHECKSUM clause */
  CoverageTypeGroup *groups;     /* SUMS groups, a group being read */
  CoverageType *type;            /* one type declaration */
}

/* What error recovery discards is freed; interned texts belong to the pool. */
%destructor { FdcFreeList($$); } <list>
%destructor { FreeExpr($$); } <expr>
%destructor { FreeChecksum($$); } <checksum>
%destructor { FreeCoverageTypeGroups($$); } <groups>
%destructor { FdcFreeTypeDecl($$); } <type>

/* The lexer's token numbers (stx_rik_tokens.h), declared again here under the same names. */
%token FDC_END 0 "<end-of-file>"
%token RIK_OPEN 258
%token <text> STRING 259
%token <number> NUMBER 260
%token IDENTIFIER 261
%token <text> TEXT 262 LINE_END 263
%token KW_ID 264 "ID" KW_NO 265 "NO" KW_TA 266 "TA" KW_TB 267 "TB" KW_TE 268 "TE" KW_TP 269 "TP"
       KW_VG 270 "VG"
%token KW_ALT 271 "ALT" KW_DIR 272 "DIR" KW_SRC 273 "SRC" KW_SUM 274 "SUM"
%token KW_DASH_ALT 275 "-ALT" KW_SLASH_ALT 276 "/ALT" KW_SLASH_RIK 277 "/RIK" KW_DATE 278 "DATE"
       KW_FILE 279 "FILE" KW_HALS 280 "HALS" KW_INST 281 "INST" KW_JUMP 282 "JUMP"
       KW_LINK 283 "LINK" KW_MARK 284 "MARK" KW_NAME 285 "NAME" KW_NODE 286 "NODE"
       KW_SUMS 287 "SUMS" KW_TASK 288 "TASK" KW_TYPE 289 "TYPE"
%token KW_SLASH_JUMP 290 "/JUMP" KW_SLASH_NODE 291 "/NODE" KW_CLASS 292 "CLASS" KW_LABEL 293 "LABEL"
       KW_LINES 294 "LINES" KW_POPUP 295 "POPUP" KW_START 296 "START" KW_STATE 297 "STATE"
       KW_TOKEN 298 "TOKEN"
%token KW_DASH_POPUP 299 "-POPUP" KW_SLASH_POPUP 300 "/POPUP" KW_BRANCH 301 "BRANCH"
       KW_ERRORS 302 "ERRORS" KW_METHOD 303 "METHOD"
%token KW_SLASH_BRANCH 304 "/BRANCH" KW_BITCOND 305 "BITCOND" KW_CAPSULE 306 "CAPSULE"
       KW_COMMENT 307 "COMMENT" KW_DECLARE 308 "DECLARE" KW_PACKAGE 309 "PACKAGE"
%token KW_SLASH_COMMENT 310 "/COMMENT" KW_CHECKSUM 311 "CHECKSUM" KW_DECISION 312 "DECISION"
       KW_ENCODING 313 "ENCODING" KW_FUNCTION 314 "FUNCTION" KW_SHORTCUT 315 "SHORTCUT"
%token KW_SLASH_DECISION 316 "/DECISION" KW_PROCEDURE 317 "PROCEDURE" KW_PROTECTED 318 "PROTECTED"
       KW_TASK_TYPE 319 "TASK_TYPE"
%token KW_DESTRUCTOR 320 "DESTRUCTOR" KW_ENTRY_BODY 321 "ENTRY_BODY" KW_ENTRY_DECL 322 "ENTRY_DECL"
       KW_TRANSITION 323 "TRANSITION"
%token KW_CONSTRUCTOR 324 "CONSTRUCTOR" KW_PACKAGE_GEN 325 "PACKAGE_GEN"
       KW_TASK_OBJECT 326 "TASK_OBJECT" KW_UNREACHABLE 327 "UNREACHABLE"
%token KW_CHOICE_POINT 328 "CHOICE_POINT" KW_FUNCTION_GEN 329 "FUNCTION_GEN"
       KW_PACKAGE_INST 330 "PACKAGE_INST" KW_PACKAGE_SPEC 331 "PACKAGE_SPEC"
%token KW_FUNCTION_DECL 332 "FUNCTION_DECL" KW_FUNCTION_INST 333 "FUNCTION_INST"
       KW_PROCEDURE_GEN 334 "PROCEDURE_GEN"
%token KW_PROCEDURE_DECL 335 "PROCEDURE_DECL" KW_PROCEDURE_INST 336 "PROCEDURE_INST"
       KW_PROTECTED_TYPE 337 "PROTECTED_TYPE"
%token KW_PROTECTED_OBJECT 338 "PROTECTED_OBJECT"

%type <text> encoding token source directory name
%type <number> date sum
%type <checksum> checksum
%type <groups> type_groups type_group type_decls
%type <type> type_decl
%type <expr> type_sum id decision_id branch_expr branch_term branch_factor
%type <code> kind kind_keyword mark mark_value
%type <list> items item node branch decision shortcut alt alt_end bitcond conditions popup
%type <list> anchor jump comment listing listing_item text

%%

fdc_file
  : rik_statement
  | fdc_file rik_statement
  ;

rik_statement
  : RIK_OPEN encoding token source directory date checksum sums exec_errors items "/RIK" LINE_END
      { FdcEndStatement(reader, $encoding, $token, $source, $directory, $date, $checksum, $items); }
  | error  { FdcStatementError(reader); }
  ;

/* ---- Header clauses */

encoding
  : %empty                  { $$ = nullptr; }
  | "ENCODING" '=' STRING   { $$ = $3; FdcSetEncoding(reader, $3); }
  ;

token
  : "TOKEN" '=' STRING  { $$ = $3; }
  | error               { $$ = nullptr; }
  ;

/* Raw strings go on in a state without lookahead, before the string is scanned, and off as soon
   as it is shifted, before the next token. */
source
  : "SRC" '=' raw_strings STRING  { $$ = $4; FdcRawStrings(reader, false); }
  | error                         { $$ = nullptr; }
  ;

directory
  : "DIR" '=' raw_strings STRING  { $$ = $4; FdcRawStrings(reader, false); }
  | error                         { $$ = nullptr; }
  ;

raw_strings
  : %empty  { FdcRawStrings(reader, true); }
  ;

date
  : "DATE" '=' NUMBER  { $$ = $3; }
  | error              { $$ = 0; }
  ;

checksum
  : %empty                                { $$ = nullptr; }
  | "CHECKSUM" '=' NUMBER                 { $$ = NewChecksum(1, $3, 0); }
  | "CHECKSUM" '=' NUMBER '&' NUMBER      { $$ = NewChecksum(2, $3, $5); }
  ;

sums
  : %empty              { FdcSetTypes(reader, nullptr); }
  | "SUMS" type_groups  { FdcSetTypes(reader, $2); }
  ;

type_groups
  : type_group                  { $$ = $1; }
  | type_groups ',' type_group  { $$ = FdcAddTypeGroup($1, $3); }
  ;

type_group
  : '(' type_decls ')'  { $$ = FdcTypeGroup($2); }
  ;

type_decls
  : type_decl                 { $$ = FdcNewTypeGroup($1); }
  | type_decls ',' type_decl  { $$ = FdcAddType($1, $3); }
  ;

type_decl
  : STRING               { $$ = FdcTypeDecl($1, nullptr); }
  | STRING '=' type_sum  { $$ = FdcTypeDecl($1, $3); }
  ;

type_sum
  : NUMBER               { $$ = NewExpr(EXPR_ID, $1, nullptr, nullptr); }
  | type_sum '+' NUMBER  { $$ = NewExpr(EXPR_SUM, 0, $1, NewExpr(EXPR_ID, $3, nullptr, nullptr)); }
  ;

exec_errors
  : %empty
  | "ERRORS" error_decls
  ;

error_decls
  : error_decl
  | error_decls ',' error_decl
  ;

error_decl
  : NUMBER '=' STRING  { FdcErrorDecl(reader, $1, $3); }
  | error
  ;

/* ---- Items */

items
  : item        { $$ = $1; }
  | items item  { $$ = FdcAppend($1, $2); }
  ;

item
  : node | branch | decision | shortcut | alt | alt_end | bitcond | popup | anchor | jump
  | comment | text
  ;

/* A node adds no element: its items stand among those of the enclosing list. */
node
  : "NODE" kind name metrics  { FdcStartNode(reader, $kind, $name); }
    items                     { FdcEndNode(reader); }
    "/NODE"                   { $$ = $items; }
  ;

kind
  : "TYPE" '=' kind_keyword  { $$ = $3; }
  | error                    { $$ = 0; }
  ;

kind_keyword
  : "FILE"              { $$ = NODE_FILE; }
  | "CLASS"             { $$ = NODE_CLASS; }
  | "PACKAGE_SPEC"      { $$ = NODE_PACKAGE_SPEC; }
  | "PACKAGE"           { $$ = NODE_PACKAGE; }
  | "PACKAGE_GEN"       { $$ = NODE_PACKAGE_GEN; }
  | "PACKAGE_INST"      { $$ = NODE_PACKAGE_INST; }
  | "TASK_TYPE"         { $$ = NODE_TASK_TYPE; }
  | "TASK_OBJECT"       { $$ = NODE_TASK_OBJECT; }
  | "TASK"              { $$ = NODE_TASK; }
  | "FUNCTION_DECL"     { $$ = NODE_FUNCTION_DECL; }
  | "FUNCTION"          { $$ = NODE_FUNCTION; }
  | "FUNCTION_GEN"      { $$ = NODE_FUNCTION_GEN; }
  | "FUNCTION_INST"     { $$ = NODE_FUNCTION_INST; }
  | "CONSTRUCTOR"       { $$ = NODE_CONSTRUCTOR; }
  | "DESTRUCTOR"        { $$ = NODE_DESTRUCTOR; }
  | "METHOD"            { $$ = NODE_METHOD; }
  | "PROCEDURE_DECL"    { $$ = NODE_PROCEDURE_DECL; }
  | "PROCEDURE"         { $$ = NODE_PROCEDURE; }
  | "PROCEDURE_GEN"     { $$ = NODE_PROCEDURE_GEN; }
  | "PROCEDURE_INST"    { $$ = NODE_PROCEDURE_INST; }
  | "PROTECTED_TYPE"    { $$ = NODE_PROTECTED_TYPE; }
  | "PROTECTED_OBJECT"  { $$ = NODE_PROTECTED_OBJECT; }
  | "PROTECTED"         { $$ = NODE_PROTECTED; }
  | "ENTRY_DECL"        { $$ = NODE_ENTRY_DECL; }
  | "ENTRY_BODY"        { $$ = NODE_ENTRY_BODY; }
  | "LABEL"             { $$ = NODE_LABEL; }
  | "DECLARE"           { $$ = NODE_DECLARE; }
  | "STATE"             { $$ = NODE_STATE; }
  | "TRANSITION"        { $$ = NODE_TRANSITION; }
  | "CAPSULE"           { $$ = NODE_CAPSULE; }
  | "CHOICE_POINT"      { $$ = NODE_CHOICE_POINT; }
  ;

name
  : "NAME" '=' STRING  { $$ = $3; }
  | error              { $$ = nullptr; }
  ;

metrics
  : %empty           { FdcStartMetrics(reader); }
  | metrics metric
  ;

metric
  : "VG" '=' NUMBER
      { FdcMetric(reader, METRIC_VG, NewVgRecord($3)); }
  | "INST" '=' NUMBER ',' NUMBER
      { FdcMetric(reader, METRIC_INST, NewInstRecord($3, $5)); }
  | "LINES" '=' NUMBER ',' NUMBER ',' NUMBER ',' NUMBER ',' NUMBER ',' NUMBER
      { FdcMetric(reader, METRIC_LINES, NewLinesRecord($3, $5, $7, $9, $11, $13)); }
  | "HALS" '=' NUMBER ',' NUMBER ',' NUMBER ',' NUMBER
      { FdcMetric(reader, METRIC_HALS, NewHalsRecord($3, $5, $7, $9)); }
  ;

branch
  : "BRANCH" mark id sum  { FdcOpenBranch(reader); }
    items                 { FdcCloseBranch(reader); }
    "/BRANCH"             { $$ = FdcBranch(reader, $mark, $id, $sum, $items); }
  | "BRANCH" "START" mark id sum  { $$ = FdcBranchStart(reader, $mark, $id, $sum); }
  | "BRANCH" "NO" items "/BRANCH"  { $$ = FdcNoBranch($items); }
  | "BRANCH" "UNREACHABLE"         { $$ = FdcUnreachable(); }
  | error                          { $$ = ElementList{}; }
  ;

mark
  : "MARK" '=' mark_value  { $$ = $3; }
  ;

mark_value
  : "TP"   { $$ = 0; }
  | "TA"   { $$ = 1; }
  | "TB"   { $$ = 2; }
  | "TE"   { $$ = 3; }
  | error  { $$ = 0; }
  ;

id
  : "ID" '=' branch_expr  { $$ = $3; }
  ;

sum
  : "SUM" '=' NUMBER  { $$ = $3; }
  | error             { $$ = 0; }
  ;

decision
  : "DECISION" "SUM" '=' type_sum decision_id items "/DECISION"
      { $$ = FdcDecision(reader, $type_sum, $decision_id, $items); }
  ;

decision_id
  : %empty                { $$ = nullptr; }
  | "ID" '=' branch_expr  { $$ = $3; }
  ;

shortcut
  : "SHORTCUT" mark "ID" '=' NUMBER  { $$ = FdcShortcut(reader, $mark, $NUMBER); }
  ;

/* The column stack is pushed as soon as -ALT is shifted, before the alternative's texts. */
alt
  : "ALT" "-ALT"          { $$ = FdcAlt(reader, ElementList{}); }
  | "ALT" listing "-ALT"  { $$ = FdcAlt(reader, $listing); }
  ;

alt_end
  : "/ALT"  { $$ = FdcAltEnd(reader); }
  ;

bitcond
  : "BITCOND" '=' '(' listing ',' listing ',' listing ',' listing ',' listing ',' listing ','
    STRING ',' NUMBER ',' mark_value ',' NUMBER ',' NUMBER ',' conditions ')'
      { $$ = FdcBitCond(reader, $4, $6, $8, $10, $12, $14, $16, $18, $20, $22, $24, $26); }
  ;

conditions
  : listing                 { $$ = FdcCondition($1); }
  | conditions ',' listing  { $$ = FdcAppend($1, FdcCondition($3)); }
  ;

popup
  : "POPUP" items "-POPUP"  { FdcStartPopupBody(reader); }
    items                   { FdcEndPopupBody(reader); }
    "/POPUP"                { $$ = FdcPopup(reader, $2, $5); }
  ;

anchor
  : "LINK" "NAME" '=' STRING  { $$ = FdcAnchor(reader, $STRING); }
  ;

jump
  : "JUMP" "NAME" '=' STRING listing "/JUMP"  { $$ = FdcJump(reader, $STRING, $listing); }
  ;

comment
  : "COMMENT" listing "/COMMENT"  { $$ = FdcComment($listing); }
  ;

listing
  : listing_item          { $$ = $1; }
  | listing listing_item  { $$ = FdcAppend($1, $2); }
  ;

listing_item
  : comment | text
  ;

text
  : TEXT      { $$ = FdcText(reader, $1, false); }
  | LINE_END  { $$ = FdcText(reader, $1, true); }
  ;

/* ---- Branch expressions: '&' binds tighter than '|', both group to the left. */

branch_expr
  : branch_term                  { $$ = $1; }
  | branch_expr '|' branch_term  { $$ = NewExpr(EXPR_OR, 0, $1, $3); }
  ;

branch_term
  : branch_factor                  { $$ = $1; }
  | branch_term '&' branch_factor  { $$ = NewExpr(EXPR_AND, 0, $1, $3); }
  ;

branch_factor
  : NUMBER                      { $$ = NewExpr(EXPR_ID, $1, nullptr, nullptr); }
  | '(' branch_expr ')'         { $$ = NewExpr(EXPR_GROUP, 0, $2, nullptr); }
  | '!' '(' branch_expr ')'     { $$ = NewExpr(EXPR_UNCOUNTED, 0, $3, nullptr); }
  | error                       { $$ = nullptr; }
  ;

%%

/* Tokens come from the file's scanner, whose kinds carry the same numbers. */
static int fdcylex(FDCYSTYPE *value, FdcReader *reader) {
  FdcTokenValue token;
  int kind = NextToken(reader->scanner, &token);
  if (kind == NUMBER)
    value->number = token.number;
  else if (kind == STRING || kind == TEXT || kind == LINE_END)
    value->text = token.text;
  return kind;
}

static int yyreport_syntax_error(const yypcontext_t *context, FdcReader *reader) {
  FdcSyntaxError(reader, yypcontext_token(context) == YYSYMBOL_YYEOF);
  return 0;
}

/* With custom syntax errors, the parser calls this only when its stack cannot grow. */
static void fdcyerror(FdcReader *reader, const char *) { FdcStackOverflow(reader); }

namespace {

// Character literals by their code, for FdcGrammarTokenName: the name without its quotes.
struct CharacterNames {
  char names[128][2];
  constexpr CharacterNames() : names() {
    for (int c = 0; c < 128; ++c) names[c][0] = static_cast<char>(c);
  }
};
constexpr CharacterNames kCharacterNames;

// Releases the file's scanner however the parse ends (an ending held for another thread unwinds
// through it).
struct ScannerHolder {
  FdcReader *reader;
  ~ScannerHolder() {
    ReleaseFdcScanner(reader->scanner);
    reader->scanner = nullptr;
  }
};

}  // namespace

const char *FdcGrammarTokenName(int token) {
  yysymbol_kind_t symbol = YYTRANSLATE(token);
  if (token < 0 || symbol == YYSYMBOL_YYUNDEF || symbol == YYSYMBOL_YYerror)
    return "<unknown token>";
  const char *name = yysymbol_name(symbol);
  // Character literals are named with their quotes: give the character alone.
  if (name[0] == '\'' && token > 0 && token < 128) return kCharacterNames.names[token];
  return name;
}

Drik *ReadFdcFileWith(FdcReader *reader, FileReader *file, TextCallback textCallback,
                      uint32_t firstLine, ExecErrorEntry **declared) {
  PoolScope pool(reader->pool ? reader->pool : CurrentPool(), reader->recent);
  ArenaScope arena(reader->arena ? reader->arena : CurrentArena());
  AppendCacheScope cache(&reader->appendCache);
  FdcStartFile(reader, textCallback);
  int result;
  {
    reader->scanner = StartFdcScanner(file, firstLine);
    ScannerHolder holder{reader};
    result = fdcyparse(reader);
  }
  // A file that could not be read to its end yields nothing, whatever was parsed before.
  return FdcFinishFile(reader, result == 0 && !ReaderFailed(file), declared);
}

Drik *ReadFdcFile(FileReader *reader, ExecErrorEntry **declaredExecErrors,
                  TextCallback textCallback, uint32_t firstLine, FdcReadSummary *summary) {
  FdcReader fdc{};
  ExecErrorEntry *declared = nullptr;
  Drik *driks = ReadFdcFileWith(&fdc, reader, textCallback, firstLine, &declared);
  if (summary) *summary = {fdc.state.errorCount, fdc.state.countLines};
  FreeExecErrorList(AddDeclaredExecErrors(declaredExecErrors, declared));
  return driks;
}
