// The diagnostic printers, as the host console shows them.
#include <gtest/gtest.h>

#include "demo/demo.h"
#include "iop/host_console.h"
#include "machine/iop/iop.h"
#include "machine/machine.h"
#include "sif/sif_rpc.h"

namespace {

// Sets up SIF RPC and the host console on a fresh machine, runs print, and returns the IOP console
// text; a run that does not return fails the caller's test.
std::string printed(const std::function<void()>& print) {
  machine::Machine m;
  machine::RunResult r = m.run([&] {
    rpc_init();
    host_init();
    print();
  });
  EXPECT_EQ(r.kind, machine::StopKind::returned) << r.message;
  return m.iop().console();
}

// x, y and z print as a whole part and ten-millionths, and w not at all: 1.0625 gives 1.625000,
// since 625000 ten-millionths loses its leading zero.
TEST(ScenePrint, VectorPrintsXYZAsWholeAndTenMillionths) {
  struct Case {
    Vector v;
    const char* text;
  } cases[] = {
      {{1.5f, -2.25f, 0.0f, 7.0f}, "[1.5000000] [-2.-2500000] [0.0] \n"},
      {{1.0625f, -1.5f, -0.5f, 1.0f}, "[1.625000] [-1.-5000000] [0.-5000000] \n"},
  };
  for (const Case& c : cases) EXPECT_EQ(printed([&] { scene_print_vector(&c.v); }), c.text);
}

TEST(ScenePrint, MatrixPrintsRows) {
  Matrix m{};
  m.c[0] = {1.0f, 0.0f, 0.0f, 0.0f};
  m.c[1] = {2.5f, 1.0f, 0.0f, 0.0f};
  m.c[2] = {0.0f, 0.0f, 1.0f, 0.0f};
  m.c[3] = {0.0f, 0.0f, -10.0f, 1.0f};
  // Each c[i] prints as a column, so the 2.5 in c[1] lands in row 0 and the -10 in c[3] in row 2.
  EXPECT_EQ(printed([&] { scene_print_matrix(&m, "model"); }),
            "= Matrix model =\n"
            "[1.0] [2.5000000] [0.0] [0.0]\n"
            "[0.0] [1.0] [0.0] [0.0]\n"
            "[0.0] [0.0] [1.0] [-10.0]\n"
            "[0.0] [0.0] [0.0] [1.0]\n"
            "\n");
}

}  // namespace
