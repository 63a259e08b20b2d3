/*
** Every choice of request slots in one frame, for the tests that check the
** exact theory against brute-force enumeration of tiny systems: N users
** each pick one of m slots, all m^N ways equally likely, and user 0 is the
** tagged user whose request the theory follows.
*/
#ifndef RMAC_TESTS_FRAME_CHOICES_H
#define RMAC_TESTS_FRAME_CHOICES_H

#include <algorithm>
#include <cstdint>
#include <vector>

/* One of the m^N equally likely choices of request slots in a frame, as the tagged user 0 sees it. */
struct frame_choice {
    int offset;  /* m - i0 + 1 for the tagged user's request slot i0, 1..m */
    bool alone;  /* no other user chose that slot: the tagged request succeeds */
    int winners; /* requests that met no other (the tagged one among them when alone), 0..min(N, m) */
};

/* How many choices there are: m^N. */
inline int64_t frame_choice_count(int N, int m)
{
    int64_t configurations = 1;
    for (int u = 0; u < N; ++u) configurations *= m;
    return configurations;
}

/* Calls `visit` with every one of the m^N choices of N users among m slots, each once. */
template <typename Visit>
void for_each_frame_choice(int N, int m, Visit visit)
{
    const int64_t configurations = frame_choice_count(N, m);
    std::vector<int> choice(N, 0), count(m, 0);
    for (int64_t c = 0; c < configurations; ++c) {
        int64_t rest = c;
        std::fill(count.begin(), count.end(), 0);
        for (int u = 0; u < N; ++u) {
            choice[u] = static_cast<int>(rest % m);
            rest /= m;
            ++count[choice[u]];
        }
        int winners = 0;
        for (int s = 0; s < m; ++s) winners += count[s] == 1;
        visit(frame_choice{m - choice[0], count[choice[0]] == 1, winners});
    }
}

#endif
