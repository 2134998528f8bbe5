#pragma once
// A small deterministic mutation fuzzer for the parsers of outside input:
// the seed corpus runs first as given, then mutations of it drawn from a
// generator with a fixed seed, until a count or a time limit is reached.
// Memory faults show under the sanitizer build; the caller checks what the
// parser promises after each input.
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace fuzztest {

using Input = std::string;

class Mutator {
 public:
  explicit Mutator(uint32_t seed) : m_rng(seed) {}

  Input Mutate(const std::vector<Input>& corpus, size_t maxSize) {
    Input in = corpus[Pick(corpus.size())];
    int ops = 1 + int(Pick(4));
    for (int i = 0; i < ops; ++i) Apply(&in, corpus, maxSize);
    if (in.size() > maxSize) in.resize(maxSize);
    return in;
  }
  size_t Pick(size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(m_rng) : 0; }

 private:
  void Apply(Input* in, const std::vector<Input>& corpus, size_t maxSize) {
    static const unsigned char kInteresting[] = {0x00, 0x01, 0x02, 0x7F, 0x80, 0xFF, 0xAA, 0x55, 0xFE,
                                                 '\r', '\n', 'A',  'T',  '+',  '=',  '/',  ':',  '@'};
    switch (Pick(8)) {
      case 0:  // flip a bit
        if (!in->empty()) (*in)[Pick(in->size())] ^= char(1u << Pick(8));
        break;
      case 1:  // an interesting byte
        if (!in->empty()) (*in)[Pick(in->size())] = char(kInteresting[Pick(sizeof kInteresting)]);
        break;
      case 2:  // insert bytes
        if (in->size() < maxSize) in->insert(Pick(in->size() + 1), Pick(4) + 1, char(Pick(256)));
        break;
      case 3:  // erase bytes
        if (!in->empty()) {
          size_t at = Pick(in->size());
          in->erase(at, Pick(in->size() - at) + 1);
        }
        break;
      case 4:  // repeat a piece
        if (!in->empty() && in->size() < maxSize) {
          size_t at = Pick(in->size());
          size_t n = Pick(std::min<size_t>(in->size() - at, 64)) + 1;
          in->insert(Pick(in->size() + 1), in->substr(at, n));
        }
        break;
      case 5: {  // splice with another input
        const Input& other = corpus[Pick(corpus.size())];
        size_t keep = Pick(in->size() + 1);
        size_t from = Pick(other.size() + 1);
        *in = in->substr(0, keep) + other.substr(from);
        break;
      }
      case 6:  // a random byte
        if (!in->empty()) (*in)[Pick(in->size())] = char(Pick(256));
        break;
      default:  // cut
        if (!in->empty()) in->resize(Pick(in->size() + 1));
        break;
    }
  }

  std::mt19937 m_rng;
};

// Calls fn(input) for every seed, then for mutations, until `iterations`
// inputs ran or `seconds` passed (a slow sanitizer build runs fewer).
// Returns the number of inputs run.
template <class F>
int Run(const std::vector<Input>& seeds, int iterations, double seconds, size_t maxSize, F fn,
        uint32_t seed = 20240305) {
  Mutator m(seed);
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int n = 0;
  for (const Input& s : seeds) {
    fn(s);
    ++n;
  }
  while (n < iterations && std::chrono::steady_clock::now() < end) {
    fn(m.Mutate(seeds, maxSize));
    ++n;
  }
  return n;
}

}  // namespace fuzztest
