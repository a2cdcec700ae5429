// The console executable's own instructions, as the cross binutils
// disassemble them: the kernel is entered only through its services'
// numbers, the GS privileged registers are reached by whole 64-bit loads
// and stores, and the image lies where the machine loads it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/memory_map.h"
#include "machine/elf_runner/syscalls.h"

namespace {

// One disassembled instruction: its address read from objdump's hex column, its mnemonic, and its
// operands split at commas with the spaces around them trimmed and any trailing <symbol>
// annotation dropped.
struct Instruction {
  unsigned address;
  std::string mnemonic;
  std::vector<std::string> operands;
};
// A function as objdump prints it: the name from its header line and its instructions in listing
// order, which the tests below treat as the order they run in.
struct Function {
  std::string name;
  std::vector<Instruction> code;
};

// Returns everything the command writes to standard output. If popen fails the result is empty, so
// disassemble() yields no functions and the tests fail on their counts instead of crashing.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  pclose(pipe);
  return out;
}

std::vector<Function> disassemble() {
  std::vector<Function> functions;
  // Each function starts with a line such as "00100008 <main>:". Each instruction line is an
  // indented address, a colon, a tab, the mnemonic, then an optional tab and the operands, e.g. "
  // 100010:\tli\tv1,4".
  std::istringstream lines(run(std::string(CORVANE_OBJDUMP) + " -d --no-show-raw-insn " + CORVANE_EE_ELF));
  const std::regex header(R"(^[0-9a-f]+ <(.+)>:$)");
  const std::regex instruction(R"(^\s+([0-9a-f]+):\t(\S+)\t?(.*)$)");
  std::smatch m;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_match(line, m, header)) {
      functions.push_back({m[1], {}});
    } else if (!functions.empty() && std::regex_match(line, m, instruction)) {
      Instruction in{static_cast<unsigned>(std::stoul(m[1], nullptr, 16)), m[2], {}};
      std::string operands = m[3];
      // Drops objdump's "<symbol+offset>" suffix on branch and jump targets. With no '<', find
      // gives npos and substr keeps the whole string.
      operands = operands.substr(0, operands.find('<'));
      std::istringstream list(operands);
      for (std::string op; std::getline(list, op, ',');) {
        op.erase(0, op.find_first_not_of(' '));
        op.erase(op.find_last_not_of(' ') + 1);
        if (!op.empty()) in.operands.push_back(op);
      }
      functions.back().code.push_back(in);
    }
  }
  return functions;
}

// The kernel's services by number, from the list the stubs are built from.
std::map<std::string, long> services() {
  return {
#define SERVICE(number, name, ...) {#name, number},
#include "kernel/services.def"
#undef SERVICE
  };
}

// Disassembled once per test process and shared by every test, so objdump runs only once.
const std::vector<Function>& elf() {
  static const std::vector<Function> functions = disassemble();
  return functions;
}

// Treats the first operand as the destination, except for mnemonics that have none: stores,
// branches, jumps, traps and moves into other units. In "sw v1,0(sp)" v1 is read, not written, so
// the list keeps such a store from ending the search for $v1's loader.
bool writes(const Instruction& in, const std::string& reg) {
  static const std::set<std::string> no_destination = {
      "sb", "sh", "sw", "sd", "sq", "swl", "swr", "swc1", "sqc2", "beq", "bne", "beql", "bnel", "beqz", "bnez",
      "beqzl", "bnezl", "bltz", "bgez", "blez", "bgtz", "bltzl", "bgezl", "blezl", "bgtzl", "b", "j", "jr", "jal",
      "jalr", "syscall", "break", "cache", "sync", "sync.p", "nop", "ssnop", "ei", "di", "teq", "mtc1", "ctc2",
      "qmtc2", "mult", "multu", "div", "divu", "mthi", "mtlo", "bc1t", "bc1f", "bc1tl", "bc1fl"};
  return !no_destination.count(in.mnemonic) && !in.operands.empty() && in.operands[0] == reg;
}

TEST(ElfInstructions, EverySyscallLoadsTheNumberOfAKernelService) {
  const auto list = services();
  ASSERT_GE(list.size(), 30u) << "the services of kernel/services.def";
  std::set<long> numbers;
  for (const auto& [name, number] : list) numbers.insert(number);
  int syscalls = 0;
  for (const Function& f : elf())
    for (std::size_t i = 0; i < f.code.size(); ++i) {
      if (f.code[i].mnemonic != "syscall") continue;
      ++syscalls;
      std::size_t k = i;
      while (k > 0 && !writes(f.code[k - 1], "v1")) --k;
      ASSERT_GT(k, 0u) << f.name << ": syscall at " << std::hex << f.code[i].address << " without a number in $v1";
      const Instruction& load = f.code[k - 1];
      ASSERT_EQ(load.mnemonic, "li") << f.name << ": $v1 set by " << load.mnemonic;
      // Base 0 lets stol read both "0x1c" and "28", whichever way objdump prints the immediate.
      EXPECT_TRUE(numbers.count(std::stol(load.operands[1], nullptr, 0)))
          << f.name << ": " << load.operands[1] << " is no kernel service";
    }
  // Each stub holds one syscall, so equal counts mean there is no syscall outside the stubs. A
  // service left out of the link lowers the count below list.size().
  EXPECT_EQ(syscalls, static_cast<int>(list.size())) << "one stub per service, and no other way into the kernel";
}

TEST(ElfInstructions, EachServiceIsAStubThatLoadsItsOwnNumberAndTraps) {
  for (const auto& [name, number] : services()) {
    const Function* stub = nullptr;
    for (const Function& f : elf())
      if (f.name == name) stub = &f;
    if (!stub) {
      // A service the program never calls is left out of the link.
      continue;
    }
    const auto& code = stub->code;
    std::size_t i = 0;
    while (i < code.size() && code[i].mnemonic != "li") ++i;
    ASSERT_LE(i + 2, code.size()) << name;
    const long loaded = std::stol(code[i].operands[1], nullptr, 0);
    EXPECT_EQ(loaded, number) << name;
    EXPECT_EQ(code[i + 1].mnemonic, "syscall") << name;
    EXPECT_EQ(code[i + 2].mnemonic, "jr") << name;
    // The machine's dispatch takes the number the stub loads to the
    // service of the stub's name.
    const machine::Syscall* call = machine::syscall_of(static_cast<std::int32_t>(loaded));
    ASSERT_NE(call, nullptr) << name << ": " << loaded << " is not dispatched";
    EXPECT_EQ(std::string(call->name), name);
  }
}

// Registers holding an address in the GS privileged range (0x1200xxxx) are
// followed through each function; any access through one must be a whole
// doubleword.
TEST(ElfInstructions, GsPrivilegedRegistersAreReachedByWholeDoublewords) {
  static const std::set<std::string> narrow = {"lb", "lbu", "lh", "lhu", "lw", "lwl", "lwr", "sb", "sh", "sw",
                                               "swl", "swr", "lwc1", "swc1", "lq", "sq", "lqc2", "sqc2"};
  int stores = 0;
  for (const Function& f : elf()) {
    // The set of registers known to hold a GS privileged address is reset for each function and
    // followed straight down the listing, not along branches.
    std::set<std::string> gs;
    for (const Instruction& in : f.code) {
      const auto& op = in.operands;
      // Memory operands look like "16(v0)"; the base register between the parentheses is cut out
      // and looked up in the set.
      if (op.size() == 2 && op[1].find('(') != std::string::npos) {
        const std::string base = op[1].substr(op[1].find('(') + 1, op[1].find(')') - op[1].find('(') - 1);
        if (gs.count(base)) {
          if (in.mnemonic == "sd") ++stores;
          EXPECT_FALSE(narrow.count(in.mnemonic)) << f.name << ": " << in.mnemonic << " at " << std::hex << in.address;
        }
      }
      if (op.empty()) continue;
      // A GS address copied by move, or offset by addiu or ori from a tracked register, keeps the
      // destination tracked. For example, "lui v0,0x1200" then "ori a0,v0,0x1000" leaves both v0
      // and a0 tracked.
      const bool derived = (in.mnemonic == "move" && gs.count(op[1])) ||
                           ((in.mnemonic == "addiu" || in.mnemonic == "ori") && op.size() == 3 && gs.count(op[1]));
      if (in.mnemonic == "lui" && op.size() == 2 && op[1] == "0x1200")
        gs.insert(op[0]);
      else if (derived)
        gs.insert(op[0]);
      else if (writes(in, op[0]))
        gs.erase(op[0]);
    }
  }
  // PMODE, the display registers and CSR are written.
  EXPECT_GE(stores, 5);
}

TEST(ElfImage, LoadsInsideUserRamAndStartsAtTheEntryCode) {
  // -h gives the entry point and -l the program headers. -W keeps each header on one line so the
  // LOAD regex can match it whole.
  const std::string headers = run(std::string(CORVANE_READELF) + " -hlW " + CORVANE_EE_ELF);
  const std::regex entry(R"(Entry point address:\s+0x([0-9a-f]+))");
  // Captures, from one LOAD line, the virtual address, file size, memory size and flags; the
  // physical address column is skipped.
  const std::regex load(R"(LOAD\s+0x[0-9a-f]+ 0x([0-9a-f]+) 0x[0-9a-f]+ 0x([0-9a-f]+) 0x([0-9a-f]+) ([RWE ]+) 0x)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(headers, m, entry));
  const unsigned long start = std::stoul(m[1], nullptr, 16);
  // The linker script's base is the memory map's user base.
  EXPECT_EQ(start, unsigned{EE_USER_BASE}) << "the text is loaded at EE_USER_BASE and _start comes first";
  bool entry_executable = false;
  int segments = 0;
  for (auto it = std::sregex_iterator(headers.begin(), headers.end(), load); it != std::sregex_iterator(); ++it) {
    ++segments;
    const unsigned long address = std::stoul((*it)[1], nullptr, 16), file = std::stoul((*it)[2], nullptr, 16),
                        memory = std::stoul((*it)[3], nullptr, 16);
    EXPECT_GE(address, unsigned{EE_USER_BASE});
    // Each segment must end within RAM, measured by its memory size, which also covers zero-filled
    // data past the file's bytes.
    EXPECT_LE(address + memory, unsigned{EE_RAM_SIZE});
    EXPECT_LE(file, memory);
    // The entry point must fall inside a segment whose flags include E.
    if (start >= address && start < address + memory && (*it)[4].str().find('E') != std::string::npos)
      entry_executable = true;
  }
  EXPECT_GE(segments, 1);
  EXPECT_TRUE(entry_executable);
  // Finding DYNAMIC or INTERP anywhere in readelf's output fails, so the image must need neither a
  // dynamic section nor an interpreter.
  EXPECT_EQ(headers.find("DYNAMIC"), std::string::npos);
  EXPECT_EQ(headers.find("INTERP"), std::string::npos);
}

}  // namespace
