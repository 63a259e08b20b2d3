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
** they work, and the outputs wait until the loops that draw take them in
** order; what is lacking then is drawn on the spot.  The chain is the
** scaled one, the shortest exact form, on component states computed ahead
** already scaled, so that a step multiplies nothing; the source keeps each
** draw's low word: the multiplication that makes the output is left to the
** readers, which make most outputs in vector loops.  A view stays valid
** while pumped_for loops run: only a reader's call moves the outputs.
**
** single_draws: a seed equal to minus the first modulus drives the first
** component to its absorbing 0 and re-seeds after one draw; such a run draws
** one at a time, on demand, with nothing drawn ahead.
*/
#ifndef RMAC_ENGINE_DRAW_SOURCE_H
#define RMAC_ENGINE_DRAW_SOURCE_H

#include <cassert>
#include <cstdint>
#include <cstring>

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

/* The most outputs a reader asks for at once. */
constexpr uint32_t AHEAD = 1024;

/*
** Draws a drawn_ahead source holds: drawn and not yet taken, or with their
** component states computed (scaled, ran2_scaled_components).  The arrays
** are linear, never wrapped: draw number i of the current stretch lies at
** i in all three, so that one plain index finds a chain step's states and
** its place (a chain step is bound by the instructions it issues), and the
** outputs a reader asks for always lie in one piece.  When a reader needs
** states past the last computed, what is in use moves to the front and the
** states are computed up to the end.  1024 draws are 20 KiB with the low
** words, well inside the first-level cache.
*/
constexpr uint32_t CAPACITY = 1024;
static_assert(AHEAD <= CAPACITY, "a reader's outputs fit whatever else is held");

/* Refills are whole multiples of every vector path's block (64 AVX2 lanes,
   16 SSE2), unless that leaves too few. */
constexpr uint32_t REFILL_BLOCK = 64;

/* Where the components' sequences stand after the last states computed. */
struct component_queue {
    int32_t word, second_state;
};

/* The arrays of a drawn_ahead source: locals of the run, at fixed places in its frame. */
struct drawn_ahead_buffers {
    alignas(64) int64_t table[RAN2_SCALED_TABLE_SIZE]; /* the scaled shuffle table, both copies */
    alignas(64) int64_t first[CAPACITY];  /* scaled first-component states */
    alignas(64) int64_t second[CAPACITY]; /* scaled second-component states */
    alignas(64) int32_t lows[CAPACITY];   /* low words of the outputs drawn */
    component_queue queue;
};

/*
** The generator drawing ahead.  The scalars are copied into a cursor for
** each loop (below).
*/
struct drawn_ahead {
    int64_t* table;          /* the scaled shuffle table's middle: entries -32..31 */
    int32_t* lows;           /* CAPACITY low words */
    int64_t* first;          /* CAPACITY first-component states, scaled */
    int64_t* second;         /* and as many second-component states */
    component_queue* queue;
    int64_t slot;            /* the next draw's table entry, -32..31 */
    /* tail <= head <= end <= CAPACITY: the outputs at [tail, head) are drawn
       and not yet taken, the component states of [head, end) computed. */
    uint32_t tail, head, end;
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
    return {table, buffers.lows, buffers.first, buffers.second, &buffers.queue, slot, 0, 0, 0};
}

/*
** Moves the outputs [tail, head) and the states [head, end) to the front of
** the arrays, and computes `fill` states after them.  Out of line: it runs
** once in about CAPACITY draws.
*/
[[gnu::noinline]] inline void components_refill(component_queue& q, int64_t* first,
                                                int64_t* second, int32_t* lows, uint32_t tail,
                                                uint32_t head, uint32_t end, uint32_t fill)
{
    std::memmove(lows, lows + tail, (head - tail) * sizeof *lows);
    std::memmove(first + (head - tail), first + head, (end - head) * sizeof *first);
    std::memmove(second + (head - tail), second + head, (end - head) * sizeof *second);
    const uint32_t at = end - tail;
    [[maybe_unused]] int made = ran2_scaled_components(&q.word, &q.second_state, first + at,
                                                       second + at, static_cast<int>(fill));
    /* The first component never reaches 0 from a seed that leaves it nonzero. */
    assert(made == static_cast<int>(fill));
}

/* Makes the component states of the draws up to the next n <= AHEAD outputs ready. */
RMAC_INLINE void components_ensure(drawn_ahead& d, uint32_t n)
{
    assert(n <= AHEAD);
    if (d.end - d.tail < n) [[unlikely]] {
        const uint32_t held = d.end - d.tail;
        uint32_t fill = (CAPACITY - held) & ~(REFILL_BLOCK - 1);
        if (fill < n - held) fill = CAPACITY - held;
        components_refill(*d.queue, d.first, d.second, d.lows, d.tail, d.head, d.end, fill);
        d.head -= d.tail;
        d.end = held + fill;
        d.tail = 0;
    }
}

/*
** What a loop that draws ahead works with: the run's pointers and the
** chain's scalars, copied for the length of the loop into locals whose
** address is never taken, so that no store in the loop can be taken to alias
** them and the chain stays in registers.
*/
struct ahead_cursor {
    int64_t* table;
    int32_t* lows;
    const int64_t* first;
    const int64_t* second;
    int64_t slot;
    uintptr_t at;   /* the next draw's place in the arrays: head */
    uint64_t bound; /* ran2_scaled_suspect_bound() */
};

RMAC_INLINE ahead_cursor cursor_open(const drawn_ahead& d)
{
    return {d.table, d.lows, d.first, d.second, d.slot, d.head, ran2_scaled_suspect_bound()};
}

RMAC_INLINE void cursor_close(drawn_ahead& d, const ahead_cursor& c)
{
    assert(c.at <= d.end);
    d.slot = c.slot;
    d.head = static_cast<uint32_t>(c.at);
}

/* One draw into the low words from a waiting component state. */
RMAC_INLINE void draw_ahead(ahead_cursor& c)
{
    const uintptr_t i = c.at++;
    c.lows[i] = static_cast<int32_t>(
        ran2_scaled_output_low_scaled(c.table, c.slot, c.first[i], c.second[i], c.bound));
}

/*
** count > 0 draws into lows[-count..-1], whose component states are
** first[-count..-1] and second[-count..-1]: indexed from -count up to 0, so
** that the index's own count is the loop's test.  Returns the slot after
** them.
*/
RMAC_INLINE int64_t draws_ahead_loop(int64_t* table, int64_t slot, const int64_t* first,
                                     const int64_t* second, int32_t* lows, uint32_t count,
                                     uint64_t bound)
{
    intptr_t k = -static_cast<intptr_t>(count);
    do
        lows[k] = static_cast<int32_t>(
            ran2_scaled_output_low_scaled(table, slot, first[k], second[k], bound));
    while (++k != 0);
    return slot;
}

/*
** The same out of line.  In the baseline build a part of a frame holds
** more values than there are general registers, and the compiler may keep
** the slot in its stack frame: inline, every draw of the loop then waits
** for the store and reload of the slot besides the table's load.  Out of
** line the loop has its registers (bench/README.md has the times).
*/
[[gnu::noinline]] inline int64_t draws_ahead_loop_out_of_line(int64_t* table, int64_t slot,
                                                               const int64_t* first,
                                                               const int64_t* second, int32_t* lows,
                                                               uint32_t count, uint64_t bound)
{
    return draws_ahead_loop(table, slot, first, second, lows, count, bound);
}

/*
** count > 0 draws into the low words, as draw_ahead() count times;
** OUT_OF_LINE: by draws_ahead_loop_out_of_line.
*/
template <bool OUT_OF_LINE = false>
RMAC_INLINE void draws_ahead_run(ahead_cursor& c, uint32_t count)
{
    const uintptr_t stop = c.at + count;
    const int64_t* first = c.first + stop;
    const int64_t* second = c.second + stop;
    int32_t* lows = c.lows + stop;
    if constexpr (OUT_OF_LINE)
        c.slot = draws_ahead_loop_out_of_line(c.table, c.slot, first, second, lows, count, c.bound);
    else
        c.slot = draws_ahead_loop(c.table, c.slot, first, second, lows, count, c.bound);
    c.at = stop;
}

/*
** How many of `want` draws can be made ahead: as many as have their
** component states ready.  Never a refill, which moves the outputs a reader
** may be looking at.
*/
RMAC_INLINE uint32_t draws_room(drawn_ahead& d, uint32_t want)
{
    const uint32_t ready = d.end - d.head;
    return want < ready ? want : ready;
}

/* Draws what is lacking of the next n (at most AHEAD) outputs (OUT_OF_LINE:
   as draws_ahead_run). */
template <bool OUT_OF_LINE = false>
RMAC_INLINE void draws_ready(drawn_ahead& d, uint32_t n)
{
    assert(n <= AHEAD);
    const uint32_t have = d.head - d.tail;
    if (have < n) {
        components_ensure(d, n);
        ahead_cursor c = cursor_open(d);
        draws_ahead_run<OUT_OF_LINE>(c, n - have);
        cursor_close(d, c);
    }
}

/* The next n (at most AHEAD) outputs into out, left next in line. */
RMAC_INLINE void draws_peek(drawn_ahead& d, int32_t* out, uint32_t n)
{
    draws_ready(d, n);
    for (uint32_t i = 0; i < n; ++i)
        out[i] = ran2_output_of_low(static_cast<uint32_t>(d.lows[d.tail + i]));
}

#if defined(__SSE2__)
/* The low words of the next n (at most AHEAD) outputs, left next in line:
   the low words themselves, where they lie in one piece (scratch is for sources that
   keep them otherwise).  Valid until the next reader's call.  OUT_OF_LINE:
   the draws lacking as draws_ahead_run makes them. */
template <bool OUT_OF_LINE = false>
RMAC_INLINE const int32_t* draws_view(drawn_ahead& d, int32_t*, uint32_t n)
{
    draws_ready<OUT_OF_LINE>(d, n);
    return d.lows + d.tail;
}

template <bool = false>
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
** component states are ready (EVERY 0: none).  A draw's chain step is short next to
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
        const int pumped_end = begin + static_cast<int>(pumps) * EVERY;
        for (; i < pumped_end; i += EVERY) {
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
