/*
** The fast replication.  It produces bit for bit what the event-list form in
** frame_simulation.cpp produces, from the same draws in the same order, but
** without a list, without allocation per frame or per packet, and with no
** per-frame work that grows with m when N is much smaller.
**
** Why this is equivalent:
** - Frame events are handled at request_offset, +FRAME_LENGTH, ... (times
**   accumulated by addition) while they are <= simulation_time.  Departure
**   events never draw and never touch what a frame reads, so their only
**   effects are the per-user delay sums, and a departure is handled exactly
**   when its time is <= simulation_time.
** - The delay sums are order-dependent only per user.  A user's departures
**   must be summed in list order: by time, the most recently created first
**   among equal times.
** - A frame's first 27 departures lie before every departure of later
**   frames.  When at most 27 data slots are ever used, list order per user
**   is therefore creation order and each departure is summed the moment it
**   is created.  Otherwise those first 27 are summed at creation for users
**   with no departure waiting, and the rest wait in per-frame runs (each
**   sorted by time), summed once no later departure can precede them.
*/
#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "rmacsim/frame_simulation.h"
#include "run_limits.h"
#include "rmacsim/ran2_batch.h"
#include "slot_table.h"
#include "rmacsim/tool.h"

namespace {

/* Above this m/N a frame sorts its N requests by slot instead of keeping per-slot
   arrays, so that no per-frame work grows with m. */
constexpr int DENSE_SLOTS_PER_USER = 8;

/* Most data slots per frame for which successive frames' departures never interleave:
   26 data slots are 0.9776 ms, less than a frame. */
constexpr int IMMEDIATE_MAX_DATA_SLOTS = 27;

/* Below this simulated time rounding of frame times is far smaller than the 22.4 us
   that separate successive frames' departures when at most 27 slots are used. */
constexpr double IMMEDIATE_MAX_TIME = 1e9;

/* Sparse frames with at most this many users find their winners by counting
   (N^2 / 4 vector steps) rather than by sorting. */
constexpr int FEW_USERS = 32;

/* Frames between two updates of a shared progress counter. */
constexpr uint64_t PROGRESS_BATCH = 4096;

constexpr uint64_t LOW_BITS = 0x0101010101010101ull;

/* Position 0..7 of the (r+1)-th set bit of each byte value (0 where there is none). */
constexpr std::array<std::array<uint8_t, 8>, 256> SELECT_IN_BYTE = [] {
    std::array<std::array<uint8_t, 8>, 256> t{};
    for (int b = 0; b < 256; ++b)
        for (int bit = 0, r = 0; bit < 8; ++bit)
            if (b >> bit & 1) t[b][r++] = static_cast<uint8_t>(bit);
    return t;
}();

/* Set by force_portable_bit_select(): tests and benchmarks compare both selects. */
std::atomic<bool> portable_select_forced{false};

/*
** Whether this processor deposits bits (pdep) in a few cycles: BMI2, except
** on the first two AMD Zen generations, where the instruction is microcoded
** and far slower than the portable select below.  Decided once.
*/
bool fast_bit_deposit()
{
    if (portable_select_forced.load(std::memory_order_relaxed)) return false;
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool fast = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("bmi2") &&
               !(__builtin_cpu_is("znver1") || __builtin_cpu_is("znver2"));
    }();
    return fast;
#else
    return false;
#endif
}

/* Bit index 0..63 of the r-th (1-based) set bit of x; x has at least r set bits. */
template <bool DEPOSIT>
inline int select_bit(uint64_t x, int r);

/*
** The r-th (1-based) set bit of x alone; x has at least r set bits.  Taking
** it out of a set is then x ^ bit, one operation after the deposit on the
** set's chain of takes, with the bit's index found off that chain.
*/
template <bool DEPOSIT>
inline uint64_t select_mask(uint64_t x, int r)
{
#if defined(__x86_64__) && defined(__GNUC__)
    if constexpr (DEPOSIT) {
        /* Only run where fast_bit_deposit() holds; written as assembly so that
           the rest of the build needs no BMI2. */
        uint64_t one = 1ull << (r - 1), deposited;
        asm("pdep %2, %1, %0" : "=r"(deposited) : "r"(one), "r"(x));
        return deposited;
    }
#endif
    return 1ull << select_bit<false>(x, r);
}

/* The index of a one-bit word's bit. */
inline int bit_index(uint64_t bit)
{
    assert(bit != 0);
    return __builtin_ctzll(bit);
}

template <bool DEPOSIT>
inline int select_bit(uint64_t x, int r)
{
    if constexpr (DEPOSIT) return bit_index(select_mask<true>(x, r));
    /* Bytes' popcounts, then their running sums in each byte. */
    uint64_t c = x - ((x >> 1) & 0x5555555555555555ull);
    c = (c & 0x3333333333333333ull) + ((c >> 2) & 0x3333333333333333ull);
    c = (c + (c >> 4)) & 0x0f0f0f0f0f0f0f0full;
    uint64_t sums = c * LOW_BITS;
    /* The first byte whose running sum reaches r: its high bit survives. */
    uint64_t reached = ((sums | (0x80 * LOW_BITS)) - static_cast<uint64_t>(r) * LOW_BITS) &
                       (0x80 * LOW_BITS);
    int byte = std::countr_zero(reached) >> 3;
    int before = static_cast<int>(((sums << 8) >> (8 * byte)) & 0xff);
    uint32_t bits = static_cast<uint32_t>(x >> (8 * byte)) & 0xff;
    return 8 * byte + SELECT_IN_BYTE[bits][r - before - 1];
}

/*
** The set {1..n} from which the random arrangement takes "the a-th value not
** yet taken": a bit set with a Fenwick tree over the words' free counts, so a
** take costs O(log(n/64)) and its descent has no branch that depends on the
** data.
*/
struct free_set {
    std::vector<uint64_t> words; /* bit i of word w set: element 64w + i + 1 is free */
    std::vector<int32_t> tree;   /* Fenwick tree, 1-based, over the words' popcounts */
    std::vector<int32_t> count;  /* up to LINEAR_WORDS words: each word's free count */
    int num_words = 0;           /* ceil(n / 64) */
    int top = 0;                 /* largest power of two <= num_words */
};

/* Up to this many words a take sums the words' counts instead of using the tree. */
constexpr int LINEAR_WORDS = 16;

void free_set_fill(free_set& f, int n)
{
    f.num_words = (n + 63) / 64;
    f.top = static_cast<int>(std::bit_floor(static_cast<unsigned>(f.num_words)));
    if (f.words.size() < static_cast<size_t>(f.num_words)) {
        f.words.resize(static_cast<size_t>(f.num_words));
        f.tree.resize(static_cast<size_t>(f.num_words) + 1);
    }
    for (int w = 0; w < f.num_words; ++w) f.words[w] = ~0ull;
    if (n % 64 != 0) f.words[f.num_words - 1] = (1ull << (n % 64)) - 1;
    if (f.num_words <= 1) return;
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
    if (f.num_words == 1) {
        int bit = select_bit<DEPOSIT>(f.words[0], a);
        f.words[0] &= ~(1ull << bit);
        return bit + 1;
    }
    if (f.num_words <= LINEAR_WORDS) {
        /* Few words: a branch-free running sum over the words' free counts
           finds the word in fewer steps of latency than the tree's descent. */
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

/* A departure waiting to be summed. */
struct departure {
    double time;               /* simulated seconds, end of its data slot */
    double first_request_time; /* of the departing packet, seconds */
    int user;                  /* 1..N */
};

struct replication {
    /* Parameters. */
    int N, m, k;
    double transient_time, simulation_time;
    double request_time; /* m * REQUEST_SLOT_TIME, the request subframe's length */
    bool dense;          /* per-slot requester arrays (m <= 8N) or sorted requests */
    bool few_users;      /* sparse with N <= FEW_USERS: winners found by counting */
    bool immediate;      /* departures always summed at creation */
    bool short_frames_immediate; /* a frame's first 27 departures summed at creation for
                                    users with none waiting */

    /* Per user, 1..N: the current packet and the delay sums. */
    std::vector<double> first_request_time; /* seconds; valid once the packet was requested for */
    std::vector<double> delay_sum, delay_square_sum, delivered_count;

    slot_table slots; /* no SSE2, dense and m <= SLOT_TABLE_MAX_SLOTS: slot choice by table */

    /* Per-frame scratch, reused. */
    std::vector<int32_t> first_requester; /* dense: per slot, the first user choosing it */
    std::vector<int32_t> last_requester;  /* dense: per slot, the last user choosing it; 0: none */
    std::vector<uint64_t> requests;    /* sparse: slot << 32 | user, one per user */
    std::vector<uint64_t> sorted_requests; /* sparse: scratch of the counting sort */
    std::vector<int32_t> winner_by_place;  /* sparse, few users: winner by place in slot order,
                                              0 between frames; a spare entry past N */
    std::vector<uint32_t> bucket_start;    /* sparse: counting-sort buckets + 1 */
    uint64_t bucket_scale = 0;             /* sparse: bucket = (slot - 1) * scale >> 32 */
    std::vector<int32_t> chosen_slot;  /* per user, 1..N: the slot of this frame's request */
    int fresh_winners = -1; /* the last frame's winners, win[1..fresh_winners], hold packets
                               not yet requested for; -1: every user does (the first frame) */
    std::vector<int32_t> winner;       /* winners by increasing slot, 1-based */
    std::vector<int32_t> granted;      /* user in data position j, 1-based */
    free_set values, positions;

    /* Counters, as in mac_system. */
    double offered_data_slots = 0, used_data_slots = 0, successful_requests = 0,
           dropped_requests = 0;
    uint64_t frames = 0, draws = 0;

    /* Waiting departures (not immediate): a ring of per-frame runs. */
    std::vector<departure> ring; /* capacity a power of two; entry p at p & (size - 1) */
    uint64_t ring_begin = 0, ring_end = 0; /* live entries [begin, end) by creation number */
    struct run {
        uint64_t cursor, end; /* entries not yet summed, [cursor, end) */
        uint64_t stop;        /* during a flush: the first entry it leaves waiting */
    };
    std::vector<run> runs;   /* oldest first */
    std::vector<uint64_t> flushing; /* creation numbers of the departures being summed */
    std::vector<uint64_t> seen;     /* per user: last flush that met it */
    std::vector<int32_t> waiting;   /* per user: departures waiting in the ring */
    uint64_t flush_number = 0;
};

void sum_departure(replication& r, double time, double first_request, int user)
{
    if (time <= r.simulation_time && time > r.transient_time) {
        double d = time - first_request;
        r.delay_sum[user] += d;
        r.delay_square_sum[user] += d * d;
        r.delivered_count[user] += 1;
    }
}

/* Makes room in the ring for `more` departures beyond the live ones. */
void reserve_departures(replication& r, uint64_t more)
{
    uint64_t live = r.ring_end - r.ring_begin;
    if (live + more <= r.ring.size()) return;
    std::vector<departure> bigger(std::bit_ceil(std::max<uint64_t>(64, 2 * (live + more))));
    for (uint64_t p = r.ring_begin; p < r.ring_end; ++p)
        bigger[p & (bigger.size() - 1)] = r.ring[p & (r.ring.size() - 1)];
    r.ring.swap(bigger);
}

/*
** Sums every waiting departure earlier than `bound`, each user's in list
** order.  Users rarely meet twice in one flush; when one does, the flush is
** put in list order (time, newest first on ties) before summing.
*/
void flush_departures(replication& r, double bound)
{
    const departure* ring = r.ring.data();
    const uint64_t mask = r.ring.size() - 1;
    ++r.flush_number;
    bool met_twice = false;
    /* First pass: how far each run goes, and whether a user comes twice. */
    for (auto& run : r.runs) {
        run.stop = run.cursor;
        while (run.stop < run.end && ring[run.stop & mask].time < bound) {
            int u = ring[run.stop & mask].user;
            met_twice |= r.seen[u] == r.flush_number;
            r.seen[u] = r.flush_number;
            ++run.stop;
        }
    }
    if (!met_twice) {
        for (auto& run : r.runs)
            for (; run.cursor < run.stop; ++run.cursor) {
                const departure& d = ring[run.cursor & mask];
                sum_departure(r, d.time, d.first_request_time, d.user);
                --r.waiting[d.user];
            }
    } else {
        r.flushing.clear();
        for (auto& run : r.runs)
            for (; run.cursor < run.stop; ++run.cursor) r.flushing.push_back(run.cursor);
        std::sort(r.flushing.begin(), r.flushing.end(), [&](uint64_t a, uint64_t b) {
            double ta = ring[a & mask].time, tb = ring[b & mask].time;
            return ta < tb || (ta == tb && a > b);
        });
        for (uint64_t p : r.flushing) {
            const departure& d = ring[p & mask];
            sum_departure(r, d.time, d.first_request_time, d.user);
            --r.waiting[d.user];
        }
    }
    size_t done = 0;
    while (done < r.runs.size() && r.runs[done].cursor == r.runs[done].end) ++done;
    r.runs.erase(r.runs.begin(), r.runs.begin() + static_cast<long>(done));
    r.ring_begin = r.runs.empty() ? r.ring_end : r.runs.front().cursor;
}

/*
** The generator's shuffle chain lives in the run's own frame (never in the
** shared replication state, which byte-sized stores could alias), so that
** its scalars stay in registers across a frame; hence the forced inlining.
*/
#define RMAC_INLINE inline __attribute__((always_inline))

/*
** Where a run's draws come from.  Usually they are drawn ahead: the loops of
** a frame that draw nothing (the passes over users and slots, the counting,
** the departures) take one step of the generator's shuffle chain every few
** rounds (pumped_for), so that the chain's latency is spent while they work,
** and the outputs wait in a ring until the loops that draw take them in
** order; what the ring lacks then is drawn on the spot.  The chain's
** outputs are the same whenever they are drawn.  A seed equal to minus the
** first modulus drives the first component to its absorbing 0 and re-seeds
** after one draw; that run draws one at a time, on demand.
*/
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

/* Outputs drawn ahead at most: a ring that stays in the first-level cache. */
constexpr uint32_t AHEAD = 1024;

/*
** Component states computed ahead: the states of draw number i at
** i % COMPONENT_RING, computed half a ring at a time, in whole vector blocks.
** 2048 draws are 16 KiB for both components, half the first-level cache
** with the output ring: measured faster than 4096 or 1024.
*/
constexpr uint32_t COMPONENT_RING = 2048;
constexpr uint32_t COMPONENT_REFILL = COMPONENT_RING / 2;
static_assert(AHEAD <= COMPONENT_REFILL, "a loop's draws never need more than one refill");

/* Where the components' sequences stand after the last states computed. */
struct component_queue {
    int32_t word, second_state;
};

/*
** The generator drawing ahead.  Its arrays are locals of the run, so that
** they sit at fixed places in its frame; the scalars are copied into a
** cursor for each loop (below).
*/
struct drawn_ahead {
    int32_t* table;          /* the shuffle table, RAN2_TABLE_SIZE entries */
    int32_t* ring;           /* AHEAD entries: output number i at i % AHEAD */
    int32_t* first;          /* COMPONENT_RING first-component states */
    int32_t* second;         /* and as many second-component states */
    component_queue* queue;
    int32_t last_output;     /* picks the next draw's table entry */
    uint32_t head, tail;     /* outputs [tail, head) are drawn and not yet taken */
    uint32_t end;            /* component states are computed for draws before `end` */
};

/* Computes the next half ring of component states, for draws end, end + 1, ... */
[[gnu::noinline]] void components_refill(component_queue& q, int32_t* first, int32_t* second,
                                         uint32_t end)
{
    uint32_t at = end & (COMPONENT_RING - 1);
    [[maybe_unused]] int made = ran2_components(&q.word, &q.second_state, first + at,
                                                second + at, static_cast<int>(COMPONENT_REFILL));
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
** them and the chain stays in registers.
*/
struct ahead_cursor {
    int32_t* table;
    int32_t* ring;
    const int32_t* first;
    const int32_t* second;
    int32_t last_output;
    uint32_t head;
};

RMAC_INLINE ahead_cursor cursor_open(const drawn_ahead& d)
{
    return {d.table, d.ring, d.first, d.second, d.last_output, d.head};
}

RMAC_INLINE void cursor_close(drawn_ahead& d, const ahead_cursor& c)
{
    d.last_output = c.last_output;
    d.head = c.head;
}

/* One draw into the ring, which has room, from a waiting component state. */
RMAC_INLINE void draw_ahead(ahead_cursor& c)
{
    const uint32_t i = c.head++;
    c.ring[i & (AHEAD - 1)] = ran2_shuffle_output(c.table, c.last_output,
                                                  c.first[i & (COMPONENT_RING - 1)],
                                                  c.second[i & (COMPONENT_RING - 1)]);
}

/* How many of `want` draws the ring has room for, with their component states ready. */
RMAC_INLINE uint32_t draws_room(drawn_ahead& d, uint32_t want)
{
    uint32_t room = AHEAD - (d.head - d.tail);
    uint32_t n = want < room ? want : room;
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
        ahead_cursor c = cursor_open(d);
        for (uint32_t i = have; i < n; ++i) draw_ahead(c);
        cursor_close(d, c);
    }
}

/* The next n (at most AHEAD) outputs into out, left next in line. */
RMAC_INLINE void draws_peek(drawn_ahead& d, int32_t* out, uint32_t n)
{
    draws_ready(d, n);
    for (uint32_t i = 0; i < n; ++i) out[i] = d.ring[(d.tail + i) & (AHEAD - 1)];
}

#if defined(__SSE2__)
/* The next n (at most AHEAD) outputs, left next in line: the ring itself
   where they lie in one piece of it, else a copy in scratch. */
RMAC_INLINE const int32_t* draws_view(drawn_ahead& d, int32_t* scratch, uint32_t n)
{
    draws_ready(d, n);
    const uint32_t at = d.tail & (AHEAD - 1);
    if (at + n <= AHEAD) [[likely]]
        return d.ring + at;
    draws_peek(d, scratch, n);
    return scratch;
}

RMAC_INLINE const int32_t* draws_view(single_draws& d, int32_t* scratch, uint32_t n)
{
    draws_peek(d, scratch, n);
    return scratch;
}
#endif

/* Takes the next n outputs, which draws_peek made ready. */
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

/* A run that draws on demand has nothing drawn ahead. */
RMAC_INLINE uint32_t draws_room(single_draws&, uint32_t) { return 0; }
struct no_cursor {};
RMAC_INLINE no_cursor cursor_open(const single_draws&) { return {}; }
RMAC_INLINE void cursor_close(single_draws&, no_cursor) {}
RMAC_INLINE void draw_ahead(no_cursor) {}

/*
** body(i) for i = begin..end-1, with one draw ahead every EVERY calls while
** the ring has room.  A draw's chain step is short next to the loop's work,
** so the two overlap; a whole block of steps at once would not, as the
** block's chain would hold the loop's later work back.
*/
template <int EVERY, typename Draws, typename Body>
RMAC_INLINE void pumped_for(Draws& d, int begin, int end, Body body)
{
    int i = begin;
    if constexpr (EVERY == 0) { /* no draws ahead at all */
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

/*
** Sorts the sparse case's requests by slot in O(N): a counting sort on a
** monotone bucket of the slot (about one request per bucket), then an
** insertion sort that only meets the few requests sharing a bucket.
*/
template <typename Draws>
RMAC_INLINE void sort_requests(replication& r, Draws& d)
{
    const int N = r.N;
    uint64_t* req = r.requests.data();
    uint64_t* out = r.sorted_requests.data();
    uint32_t* start = r.bucket_start.data();
    const uint64_t scale = r.bucket_scale;
    const int buckets = static_cast<int>(r.bucket_start.size()) - 1;
    auto bucket = [scale](uint64_t key) {
        return static_cast<uint32_t>((((key >> 32) - 1) * scale) >> 32);
    };
    pumped_for<8>(d, 0, buckets + 1, [&](int b) { start[b] = 0; });
    pumped_for<8>(d, 0, N, [&](int i) { ++start[bucket(req[i]) + 1]; });
    pumped_for<8>(d, 0, buckets, [&](int b) { start[b + 1] += start[b]; });
    pumped_for<8>(d, 0, N, [&](int i) { out[start[bucket(req[i])]++] = req[i]; });
    pumped_for<8>(d, 1, N, [&](int i) {
        uint64_t key = out[i];
        int j = i;
        for (; j > 0 && out[j - 1] > key; --j) out[j] = out[j - 1];
        out[j] = key;
    });
    pumped_for<8>(d, 0, N, [&](int i) { req[i] = out[i]; });
}

/* Stamps the first request of every packet that had none yet: its slot's start in this frame. */
template <int PUMP_EVERY = 8, typename Draws>
RMAC_INLINE void stamp_fresh_packets(replication& r, Draws& d, double t)
{
    const int32_t* chosen = r.chosen_slot.data();
    double* first_request = r.first_request_time.data();
    if (r.fresh_winners < 0) {
        for (int u = 1; u <= r.N; ++u) first_request[u] = t + (chosen[u] - 1) * REQUEST_SLOT_TIME;
        r.fresh_winners = 0;
        return;
    }
    /* Read before this frame's winners overwrite them. */
    const int32_t* fresh = r.winner.data() + 1;
    pumped_for<PUMP_EVERY>(d, 0, r.fresh_winners, [&](int i) {
        int32_t u = fresh[i];
        first_request[u] = t + (chosen[u] - 1) * REQUEST_SLOT_TIME;
    });
}

#if defined(__SSE2__)
/*
** pick_slot(ran2_value(out), m) for four outputs at once, in the vector unit
** so that the integer units stay free for the generator's chain.  The same
** operations as the scalar form: the scaled output rounded to single
** precision and capped, its single-precision product with m, the ceiling
** (truncation, plus one where the truncated value is below the product,
** exact as in pick_slot) and the clamp to m.
*/
RMAC_INLINE __m128i ceiling_picks_4(const int32_t* out, __m128 n_float)
{
    const __m128d scale = _mm_set1_pd(1.0 / 2147483563.0);
    __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
    __m128d low = _mm_mul_pd(_mm_cvtepi32_pd(o), scale);
    __m128d high = _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(o, 0x4e)), scale);
    __m128 v = _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
    v = _mm_min_ps(v, _mm_set1_ps(static_cast<float>(1.0 - 1.2e-7)));
    __m128 product = _mm_mul_ps(v, n_float);
    __m128i s = _mm_cvttps_epi32(product);
    return _mm_sub_epi32(s, _mm_castps_si128(_mm_cmplt_ps(_mm_cvtepi32_ps(s), product)));
}

RMAC_INLINE void pick_slots_4(const int32_t* out, int32_t* slot, __m128 m_float, __m128i m_int)
{
    __m128i s = ceiling_picks_4(out, m_float);
    __m128i above = _mm_cmpgt_epi32(s, m_int);
    s = _mm_or_si128(_mm_andnot_si128(above, s), _mm_and_si128(above, m_int));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(slot), s);
}

/*
** The ranks of four draws for counts n: the ceilings alone.  The product of
** a capped draw and n never passes n (see pick_slot), so its guard would
** never act.
*/
RMAC_INLINE void pick_ranks_4(const int32_t* out, int32_t* rank, __m128i n)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rank), ceiling_picks_4(out, _mm_cvtepi32_ps(n)));
}
#endif

/*
** Runs step(n, a, b) for n = count down to 1, where a and b are the ranks
** pick_slot(ran2_value(x), n) of the step's two draws.  The ranks come in
** blocks of up to STEPS steps: the block's draws first, then their ranks four
** at a time in the vector unit, then the steps, so that the steps' own chains
** (the sets they take from) overlap the generator's.  Blocks of eight keep
** the large sets' steps close behind their draws; the word-sized sets do
** best with blocks of sixteen, where a frame's grant order is mostly one
** block.  The steps take a chain step every PUMP_EVERY steps, the picks
** one every PICK_PUMP groups of four (0: none).
*/
template <int PUMP_EVERY, int STEPS = 8, int PICK_PUMP = 1, typename Draws, typename Step>
RMAC_INLINE void arrangement_steps(Draws& d, int count, Step step)
{
    int32_t scratch[2 * STEPS], rank[2 * STEPS];
    for (int n = count; n >= 1;) {
        const int steps = n < STEPS ? n : STEPS;
#if defined(__SSE2__)
        /* Ranks for whole groups of four steps: the outputs past them stay
           next in line, and their ranks (of n <= 0) are never used. */
        const int ranks = STEPS <= 8 ? 2 * STEPS : 8 * ((steps + 3) / 4);
        const int32_t* out = draws_view(d, scratch, static_cast<uint32_t>(ranks));
        /* Ranks of steps top and top - 1, four at a time. */
        __m128i tops = _mm_setr_epi32(n, n, n - 1, n - 1);
        pumped_for<PICK_PUMP>(d, 0, ranks / 4, [&](int g) {
            pick_ranks_4(out + 4 * g, rank + 4 * g, tops);
            tops = _mm_sub_epi32(tops, _mm_set1_epi32(2));
        });
        /* Taken only now, as in draw_slots. */
        draws_skip(d, static_cast<uint32_t>(2 * steps));
#else
        draws_take(d, scratch, static_cast<uint32_t>(2 * steps));
        for (int i = 0; i < 2 * steps; ++i) rank[i] = pick_slot(ran2_value(scratch[i]), n - i / 2);
#endif
        pumped_for<PUMP_EVERY>(d, 0, steps,
                               [&](int j) { step(n - j, rank[2 * j], rank[2 * j + 1]); });
        n -= steps;
    }
}

/*
** Draws every user's request slot into chosen_slot[1..N], with a chain step
** ahead every PUMP_EVERY groups of four picks (0: none; with few users the
** ring is full anyway, and the steps would only cost).
*/
template <int PUMP_EVERY, typename Draws>
RMAC_INLINE void draw_slots(replication& r, Draws& d)
{
    const int N = r.N, m = r.m;
    int32_t* chosen = r.chosen_slot.data();
    int u = 1;
#if defined(__SSE2__)
    /* Blocks of draws: the chain of one block runs while the vector unit
       picks the slots of the one before. */
    constexpr int BLOCK = 16;
    const __m128 m_float = _mm_set1_ps(static_cast<float>(m));
    const __m128i m_int = _mm_set1_epi32(m);
    /* The last block is whole too: its outputs past N stay next in line, and
       the slots picked from them land in chosen_slot's padding. */
    for (; u <= N; u += BLOCK) {
        int32_t scratch[BLOCK];
        const int32_t* out = draws_view(d, scratch, BLOCK);
        pumped_for<PUMP_EVERY>(d, 0, BLOCK / 4, [&](int g) {
            pick_slots_4(out + 4 * g, chosen + u + 4 * g, m_float, m_int);
        });
        /* Taken only now: out may lie in the ring, where steps ahead write
           once its entries are free. */
        draws_skip(d, static_cast<uint32_t>(N - u + 1 < BLOCK ? N - u + 1 : BLOCK));
    }
#else
    if (!r.slots.threshold.empty()) {
        const int32_t* threshold = r.slots.threshold.data();
        for (; u <= N; ++u) chosen[u] = slot_table_pick(threshold, m, draws_next(d));
    }
#endif
    for (; u <= N; ++u) chosen[u] = pick_slot(ran2_value(draws_next(d)), m);
}

#if defined(__SSE2__)
/*
** For each user u of N <= 8 * GROUPS, in lower[u - 1], how many users chose
** a lower slot, and in same[u - 1] how many chose u's (u included).  Slots
** fit 16-bit lanes (m <= INT16_MAX), so eight users share a register and
** every group stays in registers while each other user is compared with
** all of them.  chosen_slot's padding covers the last group's extra lanes.
** Returns two bits per user u, bits 2(u - 1) and 2u - 1, set where u's slot
** is u's alone (those of the extra lanes are arbitrary).
*/
template <int GROUPS, typename Draws>
RMAC_INLINE uint64_t count_places_16(Draws& d, const int32_t* chosen, int N,
                                     int16_t (&lower)[FEW_USERS], int16_t (&same)[FEW_USERS])
{
    __m128i slots[GROUPS], below[GROUPS], equal[GROUPS];
    for (int g = 0; g < GROUPS; ++g) {
        const int32_t* at = chosen + 1 + 8 * g;
        slots[g] = _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 4)));
        below[g] = equal[g] = _mm_setzero_si128();
    }
    pumped_for<2>(d, 1, N + 1, [&](int v) {
        const __m128i other = _mm_set1_epi16(static_cast<int16_t>(chosen[v]));
        for (int g = 0; g < GROUPS; ++g) {
            below[g] = _mm_sub_epi16(below[g], _mm_cmpgt_epi16(slots[g], other));
            equal[g] = _mm_sub_epi16(equal[g], _mm_cmpeq_epi16(slots[g], other));
        }
    });
    for (int g = 0; g < GROUPS; ++g) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lower + 8 * g), below[g]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(same + 8 * g), equal[g]);
    }
    uint64_t alone = 0;
    for (int g = 0; g < GROUPS; ++g)
        alone |= static_cast<uint64_t>(_mm_movemask_epi8(
                     _mm_cmpeq_epi16(equal[g], _mm_set1_epi16(1))))
                 << (16 * g);
    return alone;
}
#endif

/* Draws every user's request slot; fills winner[1..succ] by increasing slot. */
template <typename Draws>
RMAC_INLINE int contend(replication& r, Draws& d, double t)
{
    const int N = r.N, m = r.m;
    int32_t* chosen = r.chosen_slot.data();
    int32_t* win = r.winner.data();
    int succ = 0;
    if (r.dense) {
        /* The last requester of each slot from a forward pass, the first from
           a backward one: a slot has exactly one requester when they agree.
           Only stores, so no request waits on the memory of another. */
        int32_t* first = r.first_requester.data();
        int32_t* last = r.last_requester.data();
        draw_slots<1>(r, d);
        pumped_for<8>(d, 1, N + 1, [&](int u) { last[chosen[u]] = u; });
        pumped_for<8>(d, 1, N + 1, [&](int i) { first[chosen[N + 1 - i]] = N + 1 - i; });
        stamp_fresh_packets(r, d, t);
#if defined(__SSE2__)
        /* Four slots at a time: the test in the vector unit, then the
           winners in order.  The arrays have room for a last group that
           reaches past m; their entries there stay 0 and never win. */
        pumped_for<1>(d, 0, (m - 1) / 4 + 1, [&](int g) {
            const int j = 4 * g + 1;
            const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last + j));
            const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + j));
            const __m128i single = _mm_andnot_si128(_mm_cmpeq_epi32(l, _mm_setzero_si128()),
                                                    _mm_cmpeq_epi32(l, f));
            const int won = _mm_movemask_ps(_mm_castsi128_ps(single));
            for (int i = 0; i < 4; ++i) {
                win[succ + 1] = last[j + i];
                succ += won >> i & 1;
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(last + j), _mm_setzero_si128());
        });
#else
        pumped_for<4>(d, 1, m + 1, [&](int j) {
            int32_t l = last[j];
            win[succ + 1] = l;
            succ += l == first[j] && l != 0;
            last[j] = 0;
        });
#endif
        return succ;
    }
    /* r.few_users, written out: the bound on N shapes the compiled loops. */
    if (N <= FEW_USERS) {
        draw_slots<0>(r, d);
        stamp_fresh_packets<2>(r, d, t);
        /*
        ** For a few users, counting beats sorting: a user whose slot nobody
        ** else chose wins, and the number of requests in lower slots is its
        ** place in slot order (distinct between winners, and never that of a
        ** colliding group).  The counting loops never branch.
        */
        int32_t* by_place = r.winner_by_place.data(); /* 0 where no winner, as left */
#if defined(__SSE2__)
        if (m <= INT16_MAX) {
            /* Eight users a register.  The passes here and below take a chain
               step every two rounds, which measured best: with so few draws
               a frame the ring stays about full, and fewer steps leave it
               short. */
            int16_t lower[FEW_USERS], same[FEW_USERS];
            uint64_t alone;
            switch ((N + 7) / 8) {
            case 1: alone = count_places_16<1>(d, chosen, N, lower, same); break;
            case 2: alone = count_places_16<2>(d, chosen, N, lower, same); break;
            case 3: alone = count_places_16<3>(d, chosen, N, lower, same); break;
            default: alone = count_places_16<4>(d, chosen, N, lower, same); break;
            }
            /* Most frames of few users over many slots have no collision
               at all: then every user wins, the places are 0..N-1, and each
               user goes straight to its own. */
            static_assert(2 * FEW_USERS <= 64, "two bits a user in one word");
            const uint64_t everyone = 2 * N == 64 ? ~0ull : (1ull << (2 * N)) - 1;
            if ((alone & everyone) == everyone) {
                pumped_for<2>(d, 1, N + 1, [&](int u) { win[lower[u - 1] + 1] = u; });
                return N;
            }
            /* Winners' places are distinct, so only stores: the others'
               entries all go to the spare by_place[N]. */
            pumped_for<2>(d, 1, N + 1, [&](int u) {
                by_place[same[u - 1] == 1 ? lower[u - 1] : N] = u;
            });
        } else {
            /* Four users at a time against every other: chosen_slot has room
               for a last group that reaches past N, whose extra lanes are unused. */
            int32_t lower[FEW_USERS + 3], same[FEW_USERS + 3];
            uint64_t alone = 0; /* bit u - 1: u's slot is u's alone */
            for (int g = 1; g <= N; g += 4) {
                const __m128i slots =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(chosen + g));
                __m128i below = _mm_setzero_si128(), equal = _mm_setzero_si128();
                pumped_for<4>(d, 1, N + 1, [&](int v) {
                    const __m128i other = _mm_set1_epi32(chosen[v]);
                    below = _mm_sub_epi32(below, _mm_cmpgt_epi32(slots, other));
                    equal = _mm_sub_epi32(equal, _mm_cmpeq_epi32(slots, other));
                });
                _mm_storeu_si128(reinterpret_cast<__m128i*>(lower + g - 1), below);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(same + g - 1), equal);
                alone |= static_cast<uint64_t>(_mm_movemask_ps(
                             _mm_castsi128_ps(_mm_cmpeq_epi32(equal, _mm_set1_epi32(1)))))
                         << (g - 1);
            }
            const uint64_t everyone = (1ull << N) - 1;
            if ((alone & everyone) == everyone) {
                for (int u = 1; u <= N; ++u) win[lower[u - 1] + 1] = u;
                return N;
            }
            for (int u = 1; u <= N; ++u)
                by_place[lower[u - 1]] = same[u - 1] == 1 ? u : by_place[lower[u - 1]];
        }
#else
        pumped_for<1>(d, 1, N + 1, [&](int u) {
            const int32_t slot = chosen[u];
            int lower = 0, same = 0;
            for (int v = 1; v <= N; ++v) {
                lower += chosen[v] < slot;
                same += chosen[v] == slot;
            }
            by_place[lower] = same == 1 ? u : by_place[lower];
        });
#endif
        pumped_for<2>(d, 0, N, [&](int i) {
            win[succ + 1] = by_place[i];
            succ += by_place[i] != 0;
            by_place[i] = 0;
        });
        return succ;
    }
    uint64_t* req = r.requests.data();
    draw_slots<1>(r, d);
    pumped_for<8>(d, 1, N + 1, [&](int u) {
        req[u - 1] = static_cast<uint64_t>(chosen[u]) << 32 | static_cast<uint32_t>(u);
    });
    stamp_fresh_packets(r, d, t);
    sort_requests(r, d);
    /* A request wins when neither neighbour in slot order shares its slot. */
    uint64_t prev_slot = 0;
    pumped_for<8>(d, 0, N, [&](int i) {
        uint64_t slot = req[i] >> 32;
        uint64_t next_slot = i + 1 < N ? req[i + 1] >> 32 : ~0ull;
        win[succ + 1] = static_cast<int32_t>(req[i] & 0xffffffffu);
        succ += slot != prev_slot && slot != next_slot;
        prev_slot = slot;
    });
    return succ;
}

template <bool DEPOSIT, typename Draws>
RMAC_INLINE void handle_frame(replication& r, Draws& d, double t)
{
    const int k = r.k;
    int succ = contend(r, d, t);
    /* Served or dropped, every winner starts over with a fresh packet. */
    r.fresh_winners = succ;
    ++r.frames;
    r.draws += static_cast<uint64_t>(r.N) + 2 * static_cast<uint64_t>(succ);
    if (t > r.transient_time) {
        r.offered_data_slots += k;
        r.used_data_slots += min(succ, k);
        r.successful_requests += succ;
        r.dropped_requests += max(0, succ - k);
    }
    if (succ == 0) return;
    /* The random arrangement: value order[j] (a winner's rank) goes to data slot j. */
    int32_t* granted = r.granted.data();
    const int32_t* win = r.winner.data();
    if (succ <= 64) {
        /* Both sets fit a word each, kept in registers. */
        uint64_t values = ~0ull >> (64 - succ), positions = values;
        auto step = [&](int, int a, int b) {
            const uint64_t value = select_mask<DEPOSIT>(values, a);
            values ^= value;
            const uint64_t position = select_mask<DEPOSIT>(positions, b);
            positions ^= position;
            granted[bit_index(position) + 1] = win[bit_index(value) + 1];
        };
        if (r.few_users)
            arrangement_steps<2, 16, 0>(d, succ, step);
        else
            arrangement_steps<2, 16, 1>(d, succ, step);
    } else if (k <= 64) {
        /*
        ** Of the positions only those up to k carry a packet.  The b-th free
        ** position is one of them exactly when b is at most their free count,
        ** and which later position is taken otherwise changes neither their
        ** ranks nor anything that is kept, so a word for them suffices.
        */
        free_set_fill(r.values, succ);
        uint64_t carried = ~0ull >> (64 - k);
        int carried_free = k;
        arrangement_steps<1>(d, succ, [&](int, int a, int b) {
            int value = free_set_take<DEPOSIT>(r.values, a);
            bool carries = b <= carried_free;
            const uint64_t position =
                select_mask<DEPOSIT>(carries ? carried : 1, carries ? b : 1);
            carried ^= carries ? position : 0;
            carried_free -= carries;
            granted[carries ? bit_index(position) + 1 : 0] = win[value];
        });
    } else {
        free_set_fill(r.values, succ);
        free_set_fill(r.positions, succ);
        arrangement_steps<1>(d, succ, [&](int, int a, int b) {
            int value = free_set_take<DEPOSIT>(r.values, a);
            int position = free_set_take<DEPOSIT>(r.positions, b);
            granted[position] = win[value];
        });
    }
    const double base = (t + FRAME_LENGTH) + r.request_time;
    const int served = min(succ, k);
    if (!r.immediate) {
        if (!r.runs.empty() || r.ring_end != r.ring_begin)
            flush_departures(r, base + 1 * DATA_SLOT_TIME);
        /*
        ** The first 27 departures of a frame precede every later frame's, so
        ** one whose user has none waiting is summed now; the rest wait, in
        ** time order, as this frame's run.
        */
        const int early = r.short_frames_immediate ? min(served, IMMEDIATE_MAX_DATA_SLOTS) : 0;
        reserve_departures(r, static_cast<uint64_t>(served));
        departure* ring = r.ring.data();
        const uint64_t mask = r.ring.size() - 1;
        const uint64_t run_begin = r.ring_end;
        int32_t* waiting = r.waiting.data();
        pumped_for<8>(d, 1, served + 1, [&](int j) {
            const int u = granted[j];
            const double time = base + j * DATA_SLOT_TIME;
            if (j <= early && waiting[u] == 0) {
                sum_departure(r, time, r.first_request_time[u], u);
            } else {
                ring[r.ring_end++ & mask] = {time, r.first_request_time[u], u};
                ++waiting[u];
            }
        });
        if (r.ring_end != run_begin) r.runs.push_back({run_begin, r.ring_end, run_begin});
    } else if (base + 1 * DATA_SLOT_TIME > r.transient_time &&
               base + served * DATA_SLOT_TIME <= r.simulation_time) {
        /* The times grow with j (rounding is monotone), so when the first
           and the last departure count, all do. */
        const double* first_request = r.first_request_time.data();
        double* delay_sum = r.delay_sum.data();
        double* delay_square_sum = r.delay_square_sum.data();
        double* delivered = r.delivered_count.data();
        pumped_for<1>(d, 1, served + 1, [&](int j) {
            const int u = granted[j];
            const double delay = (base + j * DATA_SLOT_TIME) - first_request[u];
            delay_sum[u] += delay;
            delay_square_sum[u] += delay * delay;
            delivered[u] += 1;
        });
    } else {
        pumped_for<4>(d, 1, served + 1, [&](int j) {
            int u = granted[j];
            sum_departure(r, base + j * DATA_SLOT_TIME, r.first_request_time[u], u);
        });
    }
}

template <bool DEPOSIT, typename Draws>
RMAC_INLINE void run_frames(replication& r, Draws& d, double request_offset,
                            std::atomic<uint64_t>* frames_done)
{
    uint64_t pending_progress = 0;
    for (double t = request_offset; t <= r.simulation_time; t += FRAME_LENGTH) {
        handle_frame<DEPOSIT>(r, d, t);
        if (frames_done != nullptr && ++pending_progress == PROGRESS_BATCH) {
            frames_done->fetch_add(pending_progress, std::memory_order_relaxed);
            pending_progress = 0;
        }
    }
    if (frames_done != nullptr) frames_done->fetch_add(pending_progress, std::memory_order_relaxed);
}

} // namespace

void force_portable_bit_select(bool on)
{
    portable_select_forced.store(on, std::memory_order_relaxed);
}

uint64_t frames_in_run(int m, int k, double simulation_time)
{
    return frame_events(frame_request_offset(m, k), simulation_time);
}

replication_result run_replication_counted(int N, int m, int k, int32_t seed,
                                           double transient_time, double simulation_time,
                                           std::atomic<uint64_t>* frames_done)
{
    assert(N >= 1 && m >= 1 && k >= 1);
    replication r;
    r.N = N;
    r.m = m;
    r.k = k;
    r.transient_time = transient_time;
    r.simulation_time = simulation_time;
    r.request_time = m * REQUEST_SLOT_TIME;
    r.dense = m / DENSE_SLOTS_PER_USER <= N;
    r.few_users = !r.dense && N <= FEW_USERS;
    int most_served = min(k, min(N, m));
    r.short_frames_immediate = simulation_time < IMMEDIATE_MAX_TIME;
    r.immediate = most_served <= IMMEDIATE_MAX_DATA_SLOTS && r.short_frames_immediate;

    const size_t users = static_cast<size_t>(N) + 1;
    const int most_winners = min(N, m);
    r.first_request_time.assign(users, 0.0);
    /* Padding: slots are picked sixteen users at a time. */
    r.chosen_slot.assign(users + 15, 0);
    r.delay_sum.assign(users, 0.0);
    r.delay_square_sum.assign(users, 0.0);
    r.delivered_count.assign(users, 0.0);
    if (r.dense) {
        /* Three more: the slot scan reads four slots at a time. */
        r.first_requester.assign(static_cast<size_t>(m) + 4, 0);
        r.last_requester.assign(static_cast<size_t>(m) + 4, 0);
#if !defined(__SSE2__)
        /* Without a vector unit to pick slots in, a table does it. */
        if (m <= SLOT_TABLE_MAX_SLOTS) slot_table_build(r.slots, m);
#endif
    } else {
        r.requests.assign(static_cast<size_t>(N), 0);
        r.sorted_requests.assign(static_cast<size_t>(N), 0);
        r.winner_by_place.assign(static_cast<size_t>(N) + 1, 0);
        uint64_t buckets = std::bit_ceil(static_cast<uint64_t>(N));
        r.bucket_start.assign(buckets + 1, 0);
        /* floor(buckets * 2^32 / m): monotone in the slot and below `buckets` for slot <= m. */
        r.bucket_scale = (buckets << 32) / static_cast<uint64_t>(m);
    }
    /* One slack entry: winner collection writes one past the last winner. */
    r.winner.assign(static_cast<size_t>(r.dense ? m : N) + 2, 0);
    r.granted.assign(static_cast<size_t>(most_winners) + 1, 0);
    if (!r.immediate) {
        r.seen.assign(users, 0);
        r.waiting.assign(users, 0);
    }

    const double request_offset = frame_request_offset(m, k);
    ran2_state start;
    int32_t word = seed;
    ran2_reseed(&start, &word);
    if (word != 0) {
        component_queue queue{word, start.second_state};
        int32_t ring[AHEAD], first[COMPONENT_RING], second[COMPONENT_RING];
        drawn_ahead d{start.shuffle_table, ring, first, second, &queue, start.last_output, 0, 0, 0};
        if (fast_bit_deposit())
            run_frames<true>(r, d, request_offset, frames_done);
        else
            run_frames<false>(r, d, request_offset, frames_done);
    } else {
        /* Its first draw re-seeds as the run starts. */
        single_draws d{ran2_state{}, seed, 0, 0, {}};
        run_frames<false>(r, d, request_offset, frames_done);
    }
    if (!r.immediate) flush_departures(r, INFINITY);

    double total_delay = 0.0, total_delivered = 0.0;
    for (int u = 1; u <= N; ++u) {
        total_delay += r.delay_sum[u];
        total_delivered += r.delivered_count[u];
    }
    return {r.dropped_requests / r.successful_requests, r.used_data_slots / r.offered_data_slots,
            total_delay / total_delivered, r.frames, r.draws};
}

replication_result run_replication(int N, int m, int k, int32_t seed, double transient_time,
                                   double simulation_time)
{
    return run_replication_counted(N, m, k, seed, transient_time, simulation_time, nullptr);
}
