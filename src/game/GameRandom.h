#pragma once
#include <cstdint>
#include <random>

// The game's one seeded source of random numbers. Keep one draw per statement so the order of
// draws is fixed.
class GameRandom {
 public:
  static void Seed(uint32_t seed) { gen() = std::mt19937(seed); }
  // Uniform in [0, 1], both ends included.
  static float Value() {
    return static_cast<float>(static_cast<double>(gen()()) / static_cast<double>(std::mt19937::max()));
  }
  // Uniform in [a, b], both ends included.
  static float Range(float a, float b) { return a + (b - a) * Value(); }
  // Uniform integer in [0, n).
  static int Below(int n) { return static_cast<int>(gen()() % static_cast<uint32_t>(n)); }
  static int CoinFlip() { return Below(2); }
  static int RandomOfFour() { return Below(4); }

 private:
  static std::mt19937& gen() {
    static std::mt19937 g(1);
    return g;
  }
};
