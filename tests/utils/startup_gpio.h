#pragma once
// The GPIO lines start-up leaves, as their direction and value files read.
namespace dvrtest {

struct GpioLine {
  int number;
  const char* direction;
  const char* value;
};

constexpr GpioLine kStartUpGpio[] = {{0, "out\n", "1\n"},  {2, "out\n", "1\n"},  {3, "out\n", "1\n"},
                                     {4, "out\n", "0\n"},  {61, "in\n", "0\n"},  {62, "in\n", "0\n"},
                                     {63, "out\n", "0\n"}, {65, "out\n", "0\n"}};

}  // namespace dvrtest
