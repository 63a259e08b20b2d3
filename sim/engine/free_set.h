/*
** The set {1..n} from which a grant order of more than 64 winners takes
** "the a-th value not yet taken": a bit set with a Fenwick tree over the
** words' free counts, so a take costs O(log(n/64)) and its descent has no
** branch that depends on the data; up to LINEAR_WORDS words a running sum
** of the words' counts replaces the tree.
*/
#ifndef RMAC_ENGINE_FREE_SET_H
#define RMAC_ENGINE_FREE_SET_H

#include <bit>
#include <cstdint>
#include <vector>

#include "sim/engine/bit_select.h"

namespace engine {
namespace {

struct free_set {
    std::vector<uint64_t> words; /* bit i of word w set: element 64w + i + 1 is free */
    std::vector<int32_t> tree;   /* more than LINEAR_WORDS words: Fenwick tree, 1-based,
                                    over the words' free counts */
    std::vector<int32_t> count;  /* up to LINEAR_WORDS words: each word's free count */
    int num_words = 0;           /* ceil(n / 64) */
    int top = 0;                 /* largest power of two <= num_words */
};

/* Up to this many words a take sums the words' counts instead of using the tree:
   fewer steps of latency than the tree's descent. */
constexpr int LINEAR_WORDS = 16;

/* Makes f the full set {1..n}, n >= 1, reusing its storage. */
inline void free_set_fill(free_set& f, int n)
{
    f.num_words = (n + 63) / 64;
    f.top = static_cast<int>(std::bit_floor(static_cast<unsigned>(f.num_words)));
    if (f.words.size() < static_cast<size_t>(f.num_words)) {
        f.words.resize(static_cast<size_t>(f.num_words));
        f.tree.resize(static_cast<size_t>(f.num_words) + 1);
    }
    for (int w = 0; w < f.num_words; ++w) f.words[w] = ~0ull;
    if (n % 64 != 0) f.words[f.num_words - 1] = (1ull << (n % 64)) - 1;
    if (f.num_words <= LINEAR_WORDS) {
        f.count.resize(static_cast<size_t>(f.num_words));
        for (int w = 0; w < f.num_words; ++w) f.count[w] = std::popcount(f.words[w]);
        return;
    }
    for (int i = 1; i <= f.num_words; ++i) f.tree[i] = std::popcount(f.words[i - 1]);
    for (int i = 1; i <= f.num_words; ++i) {
        int parent = i + (i & -i);
        if (parent <= f.num_words) f.tree[parent] += f.tree[i];
    }
}

/* Removes and returns the a-th smallest free element (1 <= a <= free count). */
template <bool DEPOSIT>
inline int free_set_take(free_set& f, int a)
{
    if (f.num_words <= LINEAR_WORDS) {
        /* A branch-free running sum over the words' free counts. */
        int32_t* count = f.count.data();
        int pos = 0, before = 0, sum = 0;
        for (int w = 0; w < f.num_words; ++w) {
            sum += count[w];
            bool below = sum < a;
            pos += below;
            before = below ? sum : before;
        }
        int bit = select_bit<DEPOSIT>(f.words[pos], a - before);
        f.words[pos] &= ~(1ull << bit);
        --count[pos];
        return pos * 64 + bit + 1;
    }
    int pos = 0, rem = a;
    for (int step = f.top; step > 0; step >>= 1) {
        int next = pos + step;
        int count = f.tree[next < f.num_words ? next : f.num_words];
        bool go = next <= f.num_words && count < rem;
        pos = go ? next : pos;
        rem -= go ? count : 0;
    }
    int bit = select_bit<DEPOSIT>(f.words[pos], rem);
    f.words[pos] &= ~(1ull << bit);
    for (int i = pos + 1; i <= f.num_words; i += i & -i) --f.tree[i];
    return pos * 64 + bit + 1;
}

} // namespace
} // namespace engine

#endif
