/*
** Where a replication's draws come from.
**
** Every other part of the engine sees a draw source only through this
** interface, for either kind of source:
**   pumped_for<EVERY>(d, begin, end, body)  a loop that draws nothing, taking
**                                           one chain step ahead every EVERY
**                                           rounds while there is room;
**   draws_view(d, scratch, n)               the next n outputs' low words
**                                           (ran2_output_of_low), left in
**                                           line (SSE2 builds);
**   draws_peek(d, out, n)                   the next n outputs copied, left in line;
**   draws_skip(d, n)                        takes n outputs made ready by the two above;
**   draws_take(d, out, n), draws_next(d)    copies and takes;
**   draws_pass(d, n)                        takes any number n unread.
** n is at most AHEAD (32 for single_draws).  The outputs are the generator's
** combined outputs in stream order, whenever and wherever they are drawn.
**
** drawn_ahead: the loops of a frame that draw nothing (the passes over users
** and slots, the counting, the departures) take one step of the generator's
** shuffle chain every few rounds, so that the chain's latency is spent while
** they work, and the outputs wait in a ring until the loops that draw take
** them in order; what the ring lacks then is drawn on the spot.  The chain
** is the scaled one (ran2_scaled_output), the shortest exact form, and the
** ring keeps each draw's low word: the multiplication that makes the output
** is left to the readers, which make most outputs in vector loops.
**
** single_draws: a seed equal to minus the first modulus drives the first
** component to its absorbing 0 and re-seeds after one draw; such a run draws
** one at a time, on demand, with nothing drawn ahead.
*/
#ifndef RMAC_ENGINE_DRAW_SOURCE_H
#define RMAC_ENGINE_DRAW_SOURCE_H

#include <cassert>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "rmacsim/ran2.h"
#include "util/ran2_scaled.h"
#include "rmacsim/ran2_batch.h"

/*
** The generator's shuffle chain lives in the run's own frame (never in
** shared state that byte-sized stores could alias), so that its scalars stay
** in registers across a frame; hence the forced inlining of every part.
*/
#define RMAC_INLINE inline __attribute__((always_inline))
/* The same for the loop bodies handed to pumped_for and the grant order's steps. */
#define RMAC_BODY __attribute__((always_inline))

/*
** The parts of the engine are compiled into one translation unit
** (replication.cpp; tests include single parts into theirs).  Their
** functions have internal linkage, so that the compiler inlines them, and
** the loop bodies handed to them, as freely as file-local code: with
** external linkage, or where the one function a run becomes grows past
** its inlining budget, it keeps some loop bodies out of line, at a cost of
** up to a sixth of a replication's time.
*/

namespace engine {
namespace {

struct single_draws {
    ran2_state state;
    int32_t word;
    uint32_t head = 0, tail = 0; /* outputs [tail, head) are drawn and not yet taken */
    int32_t ring[32];            /* output number i at i % 32 */
};

RMAC_INLINE int32_t draws_next(single_draws& d)
{
    if (d.head == d.tail) d.ring[d.head++ & 31] = ran2_r_output(&d.state, &d.word);
    return d.ring[d.tail++ & 31];
}

/* The next n <= 32 outputs into out, left next in line. */
RMAC_INLINE void draws_peek(single_draws& d, int32_t* out, uint32_t n)
{
    assert(n <= 32);
    while (d.head - d.tail < n) d.ring[d.head++ & 31] = ran2_r_output(&d.state, &d.word);
    for (uint32_t i = 0; i < n; ++i) out[i] = d.ring[(d.tail + i) & 31];
}

/* Outputs drawn ahead at most: with the ring below, they stay in the first-level cache. */
constexpr uint32_t AHEAD = 1024;

/*
** Component states computed ahead, scaled (ran2_scaled_components): the
** states of draw number i at i % COMPONENT_RING, computed half a ring at a
** time, in whole vector blocks.  2048 draws are 32 KiB for both components.
*/
constexpr uint32_t COMPONENT_RING = 2048;
constexpr uint32_t COMPONENT_REFILL = COMPONENT_RING / 2;
static_assert(AHEAD <= COMPONENT_REFILL, "a loop's draws never need more than one refill");

/*
** Entries of the ring of low words: as many as the component ring, so that
** one index finds a draw's states and its place (a chain step is bound by
** the instructions it issues), though at most AHEAD are ever drawn ahead.
*/
constexpr uint32_t RING = COMPONENT_RING;
static_assert(AHEAD <= RING);

/* Where the components' sequences stand after the last states computed. */
struct component_queue {
    int32_t word, second_state;
};

/* The arrays of a drawn_ahead source: locals of the run, at fixed places in its frame. */
struct drawn_ahead_buffers {
    alignas(64) int64_t table[RAN2_SCALED_TABLE_SIZE]; /* the scaled shuffle table, both copies */
    int32_t ring[RING]; /* low words */
    int64_t first[COMPONENT_RING];  /* scaled first-component states */
    int64_t second[COMPONENT_RING]; /* scaled second-component states */
    component_queue queue;
};

/*
** The generator drawing ahead.  The scalars are copied into a cursor for
** each loop (below).
*/
struct drawn_ahead {
    int64_t* table;          /* the scaled shuffle table's middle: entries -32..31 */
    int32_t* ring;           /* RING entries: draw number i's low word at i % RING */
    int64_t* first;          /* COMPONENT_RING first-component states, scaled */
    int64_t* second;         /* and as many second-component states */
    component_queue* queue;
    int64_t slot;            /* the next draw's table entry, -32..31 */
    uint32_t head, tail;     /* outputs [tail, head) are drawn and not yet taken */
    uint32_t end;            /* component states are computed for draws before `end` */
};

/*
** A source drawing ahead from a freshly re-seeded state whose first
** component's word is nonzero; `buffers` must outlive the source.
*/
inline drawn_ahead drawn_ahead_open(const ran2_state& start, int32_t word,
                                    drawn_ahead_buffers& buffers)
{
    buffers.queue = {word, start.second_state};
    int64_t* table = buffers.table + RAN2_TABLE_SIZE;
    const int64_t slot = ran2_scale_table(start, table);
    return {table, buffers.ring, buffers.first, buffers.second, &buffers.queue, slot, 0, 0, 0};
}

/* Computes the next half ring of component states, for draws end, end + 1, ... */
[[gnu::noinline]] inline void components_refill(component_queue& q, int64_t* first,
                                                int64_t* second, uint32_t end)
{
    uint32_t at = end & (COMPONENT_RING - 1);
    [[maybe_unused]] int made =
        ran2_scaled_components(&q.word, &q.second_state, first + at, second + at,
                               static_cast<int>(COMPONENT_REFILL));
    /* The first component never reaches 0 from a seed that leaves it nonzero. */
    assert(made == static_cast<int>(COMPONENT_REFILL));
}

/* Makes the component states of the next n <= COMPONENT_REFILL draws ready.  The
   states not yet used are fewer than n, so the refill leaves them in place. */
RMAC_INLINE void components_ensure(drawn_ahead& d, uint32_t n)
{
    assert(n <= COMPONENT_REFILL);
    if (d.end - d.head < n) [[unlikely]] {
        components_refill(*d.queue, d.first, d.second, d.end);
        d.end += COMPONENT_REFILL;
    }
}

/*
** What a loop that draws ahead works with: the run's pointers and the
** chain's scalars, copied for the length of the loop into locals whose
** address is never taken, so that no store in the loop can be taken to alias
** them and the chain stays in registers.  A cursor's draws never pass the
** end of the rings (RING - (head % RING) of them at most), so that its place
** in them is a plain index, never wrapped.
*/
struct ahead_cursor {
    int64_t* table;
    int32_t* ring;
    const int64_t* first;
    const int64_t* second;
    int64_t slot;
    uintptr_t at; /* the next draw's place in the rings, head % RING, below RING */
};

RMAC_INLINE ahead_cursor cursor_open(const drawn_ahead& d)
{
    return {d.table, d.ring, d.first, d.second, d.slot, d.head & (RING - 1)};
}

RMAC_INLINE void cursor_close(drawn_ahead& d, const ahead_cursor& c)
{
    assert(c.at <= RING);
    d.slot = c.slot;
    d.head += static_cast<uint32_t>(c.at - (d.head & (RING - 1)));
}

/* One draw into the ring, which has room before its end, from a waiting component state. */
RMAC_INLINE void draw_ahead(ahead_cursor& c)
{
    const uintptr_t i = c.at++;
    c.ring[i] = static_cast<int32_t>(
        ran2_scaled_output_low_scaled(c.table, c.slot, c.first[i], c.second[i]));
}

/* Draws the ring can take before its end. */
RMAC_INLINE uint32_t draws_before_wrap(const drawn_ahead& d)
{
    return RING - (d.head & (RING - 1));
}

/*
** How many of `want` draws the ring has room for, before its end, with their
** component states ready.
*/
RMAC_INLINE uint32_t draws_room(drawn_ahead& d, uint32_t want)
{
    uint32_t room = AHEAD - (d.head - d.tail);
    uint32_t n = want < room ? want : room;
    const uint32_t before_wrap = draws_before_wrap(d);
    n = n < before_wrap ? n : before_wrap;
    components_ensure(d, n);
    return n;
}

/* Draws what the ring lacks of the next n (at most AHEAD) outputs. */
RMAC_INLINE void draws_ready(drawn_ahead& d, uint32_t n)
{
    assert(n <= AHEAD);
    uint32_t have = d.head - d.tail;
    if (have < n) {
        components_ensure(d, n - have);
        /* In at most two runs, one on each side of the rings' end. */
        do {
            const uint32_t before_wrap = draws_before_wrap(d);
            const uint32_t now = n - have < before_wrap ? n - have : before_wrap;
            ahead_cursor c = cursor_open(d);
            for (uint32_t i = 0; i < now; ++i) draw_ahead(c);
            cursor_close(d, c);
            have += now;
        } while (have < n);
    }
}

/* The next n (at most AHEAD) outputs into out, left next in line. */
RMAC_INLINE void draws_peek(drawn_ahead& d, int32_t* out, uint32_t n)
{
    draws_ready(d, n);
    for (uint32_t i = 0; i < n; ++i)
        out[i] = ran2_output_of_low(static_cast<uint32_t>(d.ring[(d.tail + i) & (RING - 1)]));
}

#if defined(__SSE2__)
/* The low words of the next n (at most AHEAD) outputs, left next in line:
   the ring itself where they lie in one piece of it, else a copy in scratch. */
RMAC_INLINE const int32_t* draws_view(drawn_ahead& d, int32_t* scratch, uint32_t n)
{
    draws_ready(d, n);
    const uint32_t at = d.tail & (RING - 1);
    if (at + n <= RING) [[likely]]
        return d.ring + at;
    for (uint32_t i = 0; i < n; ++i) scratch[i] = d.ring[(d.tail + i) & (RING - 1)];
    return scratch;
}

RMAC_INLINE const int32_t* draws_view(single_draws& d, int32_t* scratch, uint32_t n)
{
    draws_peek(d, scratch, n);
    for (uint32_t i = 0; i < n; ++i) scratch[i] = static_cast<int32_t>(ran2_low_of_output(scratch[i]));
    return scratch;
}
#endif

/* Takes the next n outputs, which draws_peek or draws_view made ready. */
template <typename Draws>
RMAC_INLINE void draws_skip(Draws& d, uint32_t n)
{
    assert(d.head - d.tail >= n);
    d.tail += n;
}

/* The next n (at most AHEAD) outputs into out, taken. */
template <typename Draws>
RMAC_INLINE void draws_take(Draws& d, int32_t* out, uint32_t n)
{
    draws_peek(d, out, n);
    draws_skip(d, n);
}

RMAC_INLINE int32_t draws_next(drawn_ahead& d)
{
    int32_t out;
    draws_take(d, &out, 1);
    return out;
}

/* Takes the next n outputs, of any number, without reading them: they are
   drawn all the same, since every later draw's slot depends on them. */
RMAC_INLINE void draws_pass(drawn_ahead& d, uint64_t n)
{
    while (n > 0) {
        const uint32_t now = n < AHEAD ? static_cast<uint32_t>(n) : AHEAD;
        draws_ready(d, now);
        draws_skip(d, now);
        n -= now;
    }
}

RMAC_INLINE void draws_pass(single_draws& d, uint64_t n)
{
    for (; n > 0; --n) draws_next(d);
}

/* A run that draws on demand has nothing drawn ahead. */
RMAC_INLINE uint32_t draws_room(single_draws&, uint32_t) { return 0; }
struct no_cursor {};
RMAC_INLINE no_cursor cursor_open(const single_draws&) { return {}; }
RMAC_INLINE void cursor_close(single_draws&, no_cursor) {}
RMAC_INLINE void draw_ahead(no_cursor) {}

/*
** body(i) for i = begin..end-1, with one draw ahead every EVERY calls while
** the ring has room (EVERY 0: none).  A draw's chain step is short next to
** the loop's work, so the two overlap; a whole block of steps at once would
** not, as the block's chain would hold the loop's later work back.
*/
template <int EVERY, typename Draws, typename Body>
RMAC_INLINE void pumped_for(Draws& d, int begin, int end, Body body)
{
    int i = begin;
    if constexpr (EVERY == 0) {
        for (; i < end; ++i) body(i);
        return;
    }
    const uint32_t pumps = draws_room(d, static_cast<uint32_t>(end - begin) / EVERY);
    if (pumps > 0) {
        auto c = cursor_open(d);
        for (uint32_t p = 0; p < pumps; ++p, i += EVERY) {
            draw_ahead(c);
            for (int j = 0; j < EVERY; ++j) body(i + j);
        }
        cursor_close(d, c);
    }
    for (; i < end; ++i) body(i);
}

} // namespace
} // namespace engine

#endif
