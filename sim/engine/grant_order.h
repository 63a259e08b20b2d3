/*
** The grant order: a uniformly random arrangement of a frame's succ winners
** over the data positions 1..succ, of which the first k carry a packet.
** Step n = succ..1 takes two draws, ranks a and b in 1..n: the a-th value
** not yet taken (a winner's place in slot order) goes to the b-th position
** not yet taken.  grant_order_draw() fills granted[j] with the winner in
** data slot j for j = 1..min(succ, k); what later positions receive is not
** kept.  Three ways, chosen by size:
**   succ <= 64         both sets one word each, kept in registers;
**   succ > 64, k <= 64 (and succ <= LEHMER_MOST_VALUES) decoded backwards:
**                      of the positions only those up to k matter, in a
**                      word; a forward pass over the steps finds the at most
**                      k that land on them (the tokens) and stops once all
**                      are taken, and the values of just those steps follow
**                      from the value ranks by lehmer_decode();
**   otherwise          both sets in free_sets.
** Every way consumes the same 2 succ draws.
*/
#ifndef RMAC_ENGINE_GRANT_ORDER_H
#define RMAC_ENGINE_GRANT_ORDER_H

#include <cstdint>
#include <vector>

#include "sim/engine/bit_select.h"
#include "sim/engine/draw_source.h"
#include "sim/engine/free_set.h"
#include "sim/engine/lehmer_decode.h"
#include "sim/engine/picks.h"

namespace engine {
namespace {

struct grant_order {
    free_set values, positions; /* more than 64 winners: the sets taken from */
    std::vector<int32_t> granted; /* winner in data slot j, 1..min(succ, k); entry 0 is a sink */
    std::vector<int16_t> value_rank; /* decoded backwards: step j's value rank, 1..succ - j */
};

/* Readies g for frames of at most most_winners winners. */
inline void grant_order_setup(grant_order& g, int most_winners)
{
    g.granted.assign(static_cast<size_t>(most_winners) + 1, 0);
    if (most_winners > 64)
        g.value_rank.assign(
            static_cast<size_t>(most_winners < LEHMER_MOST_VALUES ? most_winners : LEHMER_MOST_VALUES), 0);
}

/*
** Draws the frame's grant order of win[1..succ] (succ >= 1) over k data
** slots into g.granted.  FEW_DRAWS: a frame draws so little that the draw
** source's ring stays full, so the rank picks take no chain steps.
*/
template <bool DEPOSIT, bool FEW_DRAWS, bool WIDE = false, typename Draws>
RMAC_INLINE void grant_order_draw(grant_order& g, Draws& d, const int32_t* win, int succ, int k)
{
    int32_t* granted = g.granted.data();
    if (succ <= 64) {
        uint64_t values = ~0ull >> (64 - succ), positions = values;
        auto step = [&](int, int a, int b) RMAC_BODY {
            const uint64_t value = select_mask<DEPOSIT>(values, a);
            values ^= value;
            const uint64_t position = select_mask<DEPOSIT>(positions, b);
            positions ^= position;
            granted[bit_index(position) + 1] = win[bit_index(value) + 1];
        };
        /* Blocks of sixteen steps: a frame's grant order is mostly one block. */
        rank_pair_steps<2, 16, FEW_DRAWS ? 0 : 1, WIDE>(d, succ, step);
    } else if (k <= 64 && succ <= LEHMER_MOST_VALUES) {
        /*
        ** The b-th free position is one of those up to k exactly when b is
        ** at most their free count, and which later position is taken
        ** otherwise changes neither their ranks nor anything that is kept.
        ** The steps after the last such one change no earlier step's value.
        */
        int16_t* value_rank = g.value_rank.data();
        int32_t token_step[LEHMER_MOST_TOKENS + 1], token_position[LEHMER_MOST_TOKENS + 1];
        uint64_t carried = ~0ull >> (64 - k);
        int carried_free = k, tokens = 0;
        rank_pair_steps<1, 16, 1, WIDE>(
            d, succ,
            [&](int n, int a, int b) RMAC_BODY {
                value_rank[succ - n] = static_cast<int16_t>(a);
                const bool carries = b <= carried_free;
                const uint64_t position =
                    select_mask<DEPOSIT>(carries ? carried : 1, carries ? b : 1);
                carried ^= carries ? position : 0;
                carried_free -= carries;
                /* Written always, kept only when it carries: entry `tokens`
                   is free, and there is one past the last token. */
                token_step[tokens] = succ - n;
                token_position[tokens] = bit_index(position) + 1;
                tokens += carries;
            },
            [&] { return carried_free == 0; });
        int16_t value[LEHMER_MOST_TOKENS];
        lehmer_decode(value_rank, token_step, tokens, value);
        for (int t = 0; t < tokens; ++t) granted[token_position[t]] = win[value[t]];
    } else {
        /* Blocks of eight steps keep the large sets' steps close behind their draws. */
        free_set_fill(g.values, succ);
        free_set_fill(g.positions, succ);
        rank_pair_steps<1, 8, 1, WIDE>(d, succ, [&](int, int a, int b) RMAC_BODY {
            int value = free_set_take<DEPOSIT>(g.values, a);
            int position = free_set_take<DEPOSIT>(g.positions, b);
            granted[position] = win[value];
        });
    }
}

} // namespace
} // namespace engine

#endif
