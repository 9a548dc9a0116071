#pragma once
#include <cstdint>
#include <deque>
#include <random>

// The game's one seeded source of random numbers. Keep one draw per statement so the order of
// draws is fixed.
class GameRandom {
 public:
  static void Seed(uint32_t seed) {
    gen() = std::mt19937(seed);
    scripted().clear();
  }
  // Tests can hand in the next draws, each a value in [0, 1]; integer draws map it onto their
  // range. Once they are used up the seeded generator takes over again.
  static void Script(std::deque<double> values) { scripted() = std::move(values); }

  // Uniform in [0, 1], both ends included.
  static float Value() { return static_cast<float>(Next()); }
  // Uniform in [a, b], both ends included.
  static float Range(float a, float b) { return a + (b - a) * Value(); }
  // Uniform integer in [0, n).
  static int Below(int n) {
    if (!scripted().empty()) {
      int k = static_cast<int>(Next() * n);
      return k >= n ? n - 1 : k;
    }
    return static_cast<int>(gen()() % static_cast<uint32_t>(n));
  }
  static int CoinFlip() { return Below(2); }
  static int RandomOfFour() { return Below(4); }

 private:
  static double Next() {
    auto& s = scripted();
    if (!s.empty()) {
      double v = s.front();
      s.pop_front();
      return v < 0 ? 0 : v > 1 ? 1 : v;
    }
    return static_cast<double>(gen()()) / static_cast<double>(std::mt19937::max());
  }
  static std::mt19937& gen() {
    static std::mt19937 g(1);
    return g;
  }
  static std::deque<double>& scripted() {
    static std::deque<double> s;
    return s;
  }
};
