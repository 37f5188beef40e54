// Every integer kernel operation against the cases of
// tests/data/bignum-vectors.txt, whose results Python's integers computed.
//
// Besides the value, each case checks that the result is well formed, that
// the operands are untouched, that the results are the lowest things on the
// stack with nothing left between them and the caller's avma, and that an
// error leaves avma where the call found it.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "bignum_support.h"

using namespace bignum_test;

namespace {

struct Case {
  int line;
  std::string op;
  std::vector<std::string> args, expected;
};

std::vector<Case> read_cases() {
  std::ifstream in(TARVI_TEST_DATA "/bignum-vectors.txt");
  std::vector<Case> cases;
  std::string text;
  for (int line = 1; std::getline(in, text); line++) {
    if (text.empty() || text[0] == '#') continue;
    std::istringstream fields(text);
    Case c{line, {}, {}, {}};
    fields >> c.op;
    std::string f;
    bool after = false;
    while (fields >> f) {
      if (f == "=") after = true;
      else (after ? c.expected : c.args).push_back(f);
    }
    cases.push_back(c);
  }
  return cases;
}

// What a case computed: its results as text, and the kernel numbers among
// them that were allocated on the stack.
struct Outcome {
  std::vector<std::string> values;
  std::vector<GEN> numbers;
  bool tight = true;  // nothing but the results between avma and the caller's avma
};

int32_t machine(const std::string &s) { return static_cast<int32_t>(std::stol(s)); }

using Operation = std::function<void(std::vector<Number> &, const Case &, Outcome &)>;

void number(Outcome &o, GEN x) {
  o.values.push_back(to_hex(x));
  o.numbers.push_back(x);
}
void integer(Outcome &o, int32_t v) { o.values.push_back(std::to_string(v)); }

// A case's field i as an argument of a kernel entry.
template <class T>
T argument(std::vector<Number> &n, const Case &c, size_t i);
template <>
GEN argument<GEN>(std::vector<Number> &n, const Case &, size_t i) { return n[i].gen(); }
template <>
int32_t argument<int32_t>(std::vector<Number> &, const Case &c, size_t i) { return machine(c.args[i]); }

// An entry of two arguments giving a number, and hiremainder when asked.
template <bool with_remainder = false, class A, class B>
Operation binary(GEN (*f)(A, B)) {
  return [f](std::vector<Number> &n, const Case &c, Outcome &o) {
    number(o, f(argument<A>(n, c, 0), argument<B>(n, c, 1)));
    if (with_remainder) integer(o, hiremainder);
  };
}

const std::map<std::string, Operation> &operations() {
  static const std::map<std::string, Operation> table = {
      {"add", binary(addii)},
      {"sub", binary(subii)},
      {"mul", binary(mulii)},
      {"mod", binary(modii)},
      {"cmp", [](auto &n, const Case &, Outcome &o) { integer(o, cmpii(n[0].gen(), n[1].gen())); }},
      {"cmpsi", [](auto &n, const Case &c, Outcome &o) { integer(o, cmpsi(machine(c.args[0]), n[1].gen())); }},
      {"addsi", binary(addsi)},
      {"subsi", binary(subsi)},
      {"mulsi", binary(mulsi)},
      {"addss", binary(addss)},
      {"subss", binary(subss)},
      {"mulss", binary(mulss)},
      {"shift", binary(shifti)},
      {"dvmd",
       [](auto &n, const Case &, Outcome &o) {
         // All three modes of dvmdii must agree.
         GEN r;
         GEN q = dvmdii(n[0].gen(), n[1].gen(), &r);
         number(o, q);
         number(o, r);
         uintptr_t av = avma;
         GEN q_only = dvmdii(n[0].gen(), n[1].gen(), nullptr);
         GEN r_only = dvmdii(n[0].gen(), n[1].gen(), ONLY_REM);
         EXPECT_EQ(to_hex(q_only), to_hex(q));
         EXPECT_EQ(to_hex(r_only), to_hex(r));
         avma = av;
       }},
      {"divis", binary<true>(divis)},
      {"divsi", binary<true>(divsi)},
      {"divss", binary<true>(divss)},
      {"modis", binary(modis)},
      {"resis", binary(resis)},
      {"modsi", binary(modsi)},
      {"ressi", binary(ressi)},
      {"modss", binary(modss)},
      {"resss", binary(resss)},
      {"pow",
       [](auto &n, const Case &, Outcome &o) {
         number(o, powerii(n[0].gen(), n[1].gen()));
         o.tight = false;  // the intermediate powers stay on the stack
       }},
      {"itos", [](auto &n, const Case &, Outcome &o) { integer(o, itos(n[0].gen())); }},
      {"vali", [](auto &n, const Case &, Outcome &o) { integer(o, vali(n[0].gen())); }},
      {"expi", [](auto &n, const Case &, Outcome &o) { integer(o, expi(n[0].gen())); }},
      {"convi",
       [](auto &n, const Case &, Outcome &o) {
         uintptr_t av = avma;
         GEN end = convi(n[0].gen());
         EXPECT_EQ(avma, av);
         std::vector<std::string> digits;
         for (GEN p = end - 1; *p != 0xffffffffu; p--) digits.insert(digits.begin(), std::to_string(*p));
         o.values = digits;
       }},
      {"trunc", [](auto &n, const Case &, Outcome &o) { number(o, mptrunc(n[0].gen())); }},
      {"floor", [](auto &n, const Case &, Outcome &o) { number(o, mpent(n[0].gen())); }},
      {"confrac",
       [](auto &n, const Case &c, Outcome &o) {
         uintptr_t av = avma;
         GEN block = confrac(n[0].gen());
         EXPECT_EQ(avma, av);
         integer(o, static_cast<int32_t>(block[0]));
         for (size_t i = 1; i < c.expected.size(); i++) o.values.push_back(std::to_string(block[i]));
       }},
  };
  return table;
}

// The operands of a case as kernel numbers; machine integers get a
// placeholder so that indices match the case's fields.
std::vector<Number> operands(const Case &c) {
  std::vector<Number> n;
  bool real = c.op == "trunc" || c.op == "floor" || c.op == "confrac";
  if (real) {
    n.push_back(make_real(machine(c.args[0]), machine(c.args[1]), machine(c.args[2]), c.args[3]));
    return n;
  }
  static const std::map<std::string, std::string> kinds = {
      {"addsi", "si"}, {"subsi", "si"}, {"mulsi", "si"}, {"cmpsi", "si"}, {"divsi", "si"},
      {"modsi", "si"}, {"ressi", "si"}, {"divis", "is"}, {"modis", "is"}, {"resis", "is"},
      {"shift", "is"}, {"addss", "ss"}, {"subss", "ss"}, {"mulss", "ss"}, {"divss", "ss"},
      {"modss", "ss"}, {"resss", "ss"}};
  auto k = kinds.find(c.op);
  for (size_t i = 0; i < c.args.size(); i++) {
    bool is_machine = k != kinds.end() && k->second[i] == 's';
    n.push_back(is_machine ? Number{} : parse_hex(c.args[i]));
  }
  return n;
}

void run_case(const Case &c) {
  SCOPED_TRACE("line " + std::to_string(c.line) + ": " + c.op);
  auto op = operations().find(c.op);
  ASSERT_NE(op, operations().end()) << "unknown operation";
  std::vector<Number> n = operands(c);
  std::vector<Number> before = n;
  Outcome outcome;
  uintptr_t av = avma;
  const Operation &f = op->second;
  const char *error = catch_error([&] { f(n, c, outcome); });

  for (size_t i = 0; i < n.size(); i++) EXPECT_EQ(n[i].words, before[i].words) << "operand " << i << " changed";
  if (!c.expected.empty() && c.expected[0][0] == '!') {
    ASSERT_NE(error, nullptr) << "no error";
    EXPECT_EQ(error, expected_message(std::stoi(c.expected[0].substr(1))));
    EXPECT_EQ(avma, av) << "an error kept scratch space";
    avma = av;
    return;
  }
  ASSERT_EQ(error, nullptr) << error;
  if (c.op == "mulsi" && machine(c.args[0]) == INT32_MIN) outcome.tight = false;  // through a copy of s
  EXPECT_EQ(outcome.values, c.expected);
  uintptr_t used = 0;
  for (GEN x : outcome.numbers) {
    EXPECT_EQ(layout_problem(x), "");
    uintptr_t a = reinterpret_cast<uintptr_t>(x);
    if (is_permanent(x)) continue;
    EXPECT_TRUE(a >= avma && a + 4 * static_cast<uintptr_t>(lg(x)) <= av) << "result not on the stack";
    used += 4 * static_cast<uintptr_t>(lg(x));
  }
  if (outcome.tight) {
    EXPECT_EQ(av - avma, used) << "scratch space left beside the results";
  }
  avma = av;
}

TEST(BignumVectors, EveryOperationAgreesWithTheReference) {
  std::vector<Case> cases = read_cases();
  ASSERT_GT(cases.size(), 1000u) << "vector file missing or short";
  for (const Case &c : cases) {
    run_case(c);
    if (HasFailure()) break;  // the first failing case says enough
  }
}

}  // namespace
