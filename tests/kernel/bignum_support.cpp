// bignum_support.cpp: helpers of the integer kernel's tests: a step run
// with its Lisp error caught, the expected messages, hexadecimal numbers.
#include "bignum_support.h"

#include <gtest/gtest.h>

#include "support.h"

namespace bignum_test {

// Gives the kernel tests their common tools: catching a Lisp error as text, building numbers off
// the stack from hex or bit patterns, printing and checking results, and swapping in a small
// stack. A caught message lives in one static record that the next catch reuses, so compare it
// before running another step. A global environment initialises the kernel and enlarges its stack
// before the first test runs.
const char *run_catching(void (*body)(void *), void *context) {
  static lisp_error error;
  if (!signals_lisp_error(body, context, &error)) return nullptr;
  return error.message;
}

// Codes without a case here, such as 1, 2, 3, 46 and 47, share the default text.
std::string expected_message(int code) {
  switch (code) {
  case 44: return "Out of bignum stack space, (si::MULTIPLY-BIGNUM-STACK n) to grow";
  case 23: case 24: case 26: case 36: return "Divide by zero";
  case 17: return "Multiply overflow";
  case 38: return "Mod by 0";
  default: return "Integer Arithmetic error";
  }
}

// Cuts eight digits at a time from the right, so "123456789" becomes the words 1 and 23456789.
// Leading zero words are dropped, which leaves zero with no words.
static std::vector<uint32_t> hex_words(const std::string &digits) {
  std::vector<uint32_t> ws;
  size_t end = digits.size();
  while (end > 0) {
    size_t start = end >= 8 ? end - 8 : 0;
    ws.insert(ws.begin(), static_cast<uint32_t>(std::stoul(digits.substr(start, end - start), nullptr, 16)));
    end = start;
  }
  while (!ws.empty() && ws.front() == 0) ws.erase(ws.begin());
  return ws;
}

Number parse_hex(const std::string &text) {
  bool negative = !text.empty() && text[0] == '-';
  std::vector<uint32_t> mag = hex_words(negative ? text.substr(1) : text);
  uint32_t n = static_cast<uint32_t>(mag.size() + 2);
  Number x;
  // An empty magnitude gets sign byte 0, even after a minus sign.
  x.words = {0x01000000u | n, (mag.empty() ? 0u : negative ? 0xff000000u : 0x01000000u) | n};
  x.words.insert(x.words.end(), mag.begin(), mag.end());
  return x;
}

Number make_real(int sign, int32_t exponent, int32_t nwords, const std::string &mantissa_hex) {
  std::vector<uint32_t> mag = hex_words(mantissa_hex);
  // The mantissa is padded in front and must not exceed nwords, since the difference is unsigned.
  mag.insert(mag.begin(), nwords - mag.size(), 0);
  Number x;
  x.words = {0x02000000u | static_cast<uint32_t>(nwords + 2),
             static_cast<uint32_t>(sign) << 24 | static_cast<uint32_t>(exponent + 0x800000)};
  x.words.insert(x.words.end(), mag.begin(), mag.end());
  return x;
}

Number all_ones(int32_t n) {
  Number x;
  // The value is 2^(32n) - 1; n must be positive, as the sign is set to 1.
  x.words.assign(static_cast<size_t>(n) + 2, 0xffffffffu);
  x.words[0] = 0x01000000u | static_cast<uint32_t>(n + 2);
  x.words[1] = 0x01000000u | static_cast<uint32_t>(n + 2);
  return x;
}

std::string to_hex(GEN x) {
  if (signe(x) == 0) return "0";
  std::string s = signe(x) < 0 ? "-" : "";
  char buf[16];
  for (int32_t i = 2; i < lgef(x); i++) {
    // Words after the first keep their leading zeros: 1 and 2 print as 100000002.
    std::snprintf(buf, sizeof buf, i == 2 ? "%x" : "%08x", x[i]);
    s += buf;
  }
  return s;
}

std::string layout_problem(GEN x) {
  if ((x[0] >> 24) != 1) return "type is not integer";
  if (lgef(x) < 2 || lgef(x) > lg(x)) return "lgef out of range";
  int32_t s = signe(x);
  if (s != 0 && s != 1 && s != -1) return "bad sign byte";
  if ((s == 0) != (lgef(x) == 2)) return "zero and lgef 2 disagree";
  // x[2] exists here, because the check above ties a nonzero sign to lgef above 2.
  if (s != 0 && x[2] == 0) return "not normalised";
  return "";
}

bool is_permanent(GEN x) { return ((x[0] >> 16) & 0xff) == 255; }

ScratchStack::ScratchStack(uint32_t *block, size_t nwords)
    : saved_bot(bot), saved_top(top), saved_avma(avma) {
  bot = reinterpret_cast<uintptr_t>(block);
  // avma at top makes the new stack empty; nwords may be 0.
  top = avma = bot + nwords * 4;
}

ScratchStack::~ScratchStack() {
  bot = saved_bot;
  top = saved_top;
  avma = saved_avma;
}

// Every test runs on a grown stack of 1,000,000 bytes.
class KernelEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    init_intkernel();
    multiply_bignum_stack(1000000 / (static_cast<int32_t>(top - bot)));
  }
};
// googletest takes ownership of the environment and deletes it.
static testing::Environment *const environment =
    testing::AddGlobalTestEnvironment(new KernelEnvironment);

}  // namespace bignum_test
