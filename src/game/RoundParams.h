/*
 * Carries one round's shares and counts as plain values, without checking their range or sum.
 */
#pragma once

// The traffic mix of one round.
class RoundParams {
 public:
  RoundParams() = default;
  // Six floats followed by three ints: arguments swapped within a group still compile, so keep to
  // the order of the fields.
  RoundParams(float normalP, float mediumP, float hardP, float struckP, float petrolP, float orbP, int noralN,
              int mediumN, int numNeedPtr)
      : normalPercent(normalP),
        mediumPercent(mediumP),
        hardPercent(hardP),
        struckPercent(struckP),
        petrolPercent(petrolP),
        orbPercent(orbP),
        normalNum(noralN),
        mediumHardNum(mediumN),
        numNeedToPetrol(numNeedPtr) {}

  float normalPercent = 0;
  float mediumPercent = 0;
  float hardPercent = 0;
  float struckPercent = 0;
  float petrolPercent = 0;
  float orbPercent = 0;  // what the other shares leave; recorded, never consulted
  int normalNum = 0;
  int mediumHardNum = 0;
  int numNeedToPetrol = 0;
};
