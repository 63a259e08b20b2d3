/*
 * Drives a mac_system through its event list from the first frame event until the list empties or
 * the next event lies past simulation_time. Each pass measures the head event, executes it,
 * updates the list and frees the event. Frame events are measured by comparing the system's
 * counters before and after, departures by the frame that scheduled them. The totals are then
 * reduced to ratios and a mean delay.
 */
#include "tests/plain_replication.h"
#include "rmacsim/replication.h"

#include <algorithm>
#include <unordered_map>

const char* plain_edge_name(plain_edge e)
{
    // Indexed by the enum, so the order must match plain_edge and e must be below PLAIN_EDGES.
    static const char* const names[PLAIN_EDGES] = {
        "frames serving more than 27", "frames with more than 64 winners",
        "frames with more than 1024 winners", "frames dropping winners",
        "frames without a winner", "departures after a later frame's",
        "frames serving a user whose earlier departure comes later"};
    return names[e];
}

plain_totals plain_replication_totals(int N, int m, int k, int32_t seed, double transient_time,
                                      double simulation_time)
{
    mac_system sys(N, m, k, transient_time);
    int32_t word = seed;
    event* head = nullptr;
    plain_totals out{};
    std::unordered_map<const packet*, uint64_t> frame_of; /* pending departures' frames */
    uint64_t latest_handled_frame = 0;
    for (int u = 1; u <= N; ++u) sys.current_packet[u] = new packet{u, 1, 0.0};
    insert_event(new event{FRAME_EVENT, sys.request_offset, 0, nullptr, nullptr}, head);
    while (head != nullptr && head->time <= simulation_time) {
        const bool frame = head->type == FRAME_EVENT;
        const double t = head->time;
        if (frame) {
            // These counters run over the whole simulation, so the frame's own share is the
            // difference taken after execute_event.
            const double successful = sys.successful_requests, used = sys.used_data_slots;
            execute_event(&word, sys, head);
            ++out.frames;
            /* The new departures, and the users served with an older one due after
               this frame's first. */
            const double first = ((t + FRAME_LENGTH) + m * REQUEST_SLOT_TIME) + DATA_SLOT_TIME;
            std::unordered_map<int, int> served, due;
            for (event* e = head->next; e != nullptr; e = e->next) {
                if (e->type != DEPARTURE_EVENT) continue;
                // emplace succeeds only for a packet not yet recorded, which marks a departure
                // this frame scheduled; failure means an earlier frame's departure is still
                // pending.
                if (frame_of.emplace(e->pkt, out.frames).second)
                    ++served[e->user_id];
                else if (e->time >= first)
                    ++due[e->user_id];
            }
            for (const auto& [user, count] : served)
                if (due.count(user) != 0) {
                    ++out.hits[WON_WHILE_DUE];
                    // One qualifying user is enough: a frame counts once here, warm-up frames
                    // included.
                    break;
                }
            if (t > transient_time) {
                const double succ = sys.successful_requests - successful;
                out.hits[SERVED_OVER_27] += sys.used_data_slots - used > 27;
                out.hits[WINNERS_OVER_64] += succ > 64;
                out.hits[WINNERS_OVER_1024] += succ > 1024;
                out.hits[DROPPING] += succ > k;
                out.hits[NO_WINNER] += succ == 0;
            }
        } else {
            if (t > transient_time) out.delays.push_back(t - head->pkt->first_request_time);
            const uint64_t created = frame_of.at(head->pkt);
            // Erased before the event executes, since a stale entry could match a later packet
            // allocated at the same address.
            frame_of.erase(head->pkt);
            // If departures from frames 3, 5 and 4 are handled in that order, the last counts, as
            // 4 < 5, and the latest stays 5.
            out.hits[INTERLEAVED] += created < latest_handled_frame;
            latest_handled_frame = std::max(latest_handled_frame, created);
            execute_event(&word, sys, head);
        }
        update_event_list(&word, sys, head);
        event* done = head;
        // Advancing waits until the list update is done, so events linked directly behind the
        // current one are still reached.
        head = head->next;
        delete done;
    }
    out.delay_sum = sys.delay_sum;
    out.delay_square_sum = sys.delay_square_sum;
    out.delivered_count = sys.delivered_count;
    out.offered_data_slots = sys.offered_data_slots;
    out.used_data_slots = sys.used_data_slots;
    out.successful_requests = sys.successful_requests;
    out.dropped_requests = sys.dropped_requests;
    out.word = word;
    for (int u = 1; u <= N; ++u) delete sys.current_packet[u];
    while (head != nullptr) {
        event* e = head;
        head = head->next;
        // A frame event carries a null packet, for which delete does nothing.
        delete e->pkt;
        delete e;
    }
    return out;
}

replication_result plain_result(const plain_totals& p)
{
    double total_delay = 0.0, total_delivered = 0.0;
    // Users are numbered from 1, so entry 0 is skipped.
    for (size_t u = 1; u < p.delay_sum.size(); ++u) {
        total_delay += p.delay_sum[u];
        total_delivered += p.delivered_count[u];
    }
    return {p.dropped_requests / p.successful_requests, p.used_data_slots / p.offered_data_slots,
            total_delay / total_delivered, p.frames, 0};
}

replication_result plain_replication(int N, int m, int k, int32_t seed, double transient_time,
                                     double simulation_time)
{
    return plain_result(plain_replication_totals(N, m, k, seed, transient_time, simulation_time));
}
