#pragma once
// The board's GPIO lines, exported through sysfs and driven by shell commands.
#include "common/observer.h"

class CSystemUtils : public Singleton<CSystemUtils> {
 public:
  CSystemUtils() = default;
  ~CSystemUtils() override = default;

  // Exports lines 0, 2, 3, 4, 61, 62, 63, 65; 0, 2, 3 end high, 4, 63, 65 low.
  void InitGpio();
  void UnInitGpio();

  void SetGpio0(bool high);   // low once shutdown was requested
  void SetGpio2(bool high);
  void SetGpio3(bool high);
  void SetGpio4(bool high);   // card state: low while the current card is usable
  void SetGpio63(bool high);  // recording indicator
  void SetGpio65(bool high);
};
