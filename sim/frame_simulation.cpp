/*
** The event-list operations of a replication in their plain form: a
** time-ordered, singly linked list of heap-allocated events and packets,
** handled one at a time.  Every random choice is a ran2 draw through the
** run's generator word, in a fixed order per frame: N slot draws (users
** 1..N), then two draws per winner for the random grant order.  Reproducing
** a seed's results depends on that order and on the exact floating-point
** expressions below, so each is written in the order of operations that
** defines it.  The fast replication (replication.cpp) computes the same
** results without a list; these operations stay the reference it is tested
** against.
*/
#include "rmacsim/frame_simulation.h"
#include "rmacsim/replication.h"

#include <cmath>
#include <iostream>

#include "rmacsim/tool.h"

mac_system::mac_system(int N, int m, int k, double transient, const frame_timing& times)
    : num_users(N),
      num_request_slots(m),
      num_data_slots(k),
      timing(times),
      request_offset(frame_request_offset(m, k, times)),
      transient_time(transient),
      current_packet(static_cast<size_t>(N) + 1, nullptr),
      delay_sum(static_cast<size_t>(N) + 1, 0.0),
      delay_square_sum(static_cast<size_t>(N) + 1, 0.0),
      delivered_count(static_cast<size_t>(N) + 1, 0.0),
      offered_data_slots(0.0),
      used_data_slots(0.0),
      successful_requests(0.0),
      dropped_requests(0.0)
{
}

namespace {

packet* new_packet(int user)
{
    return new packet{user, 1, 0.0};
}

/* The a-th index 1..n whose flag is still clear; sets it. */
int take_nth_free(std::vector<char>& taken, int n, int a)
{
    int count = 0;
    for (int v = 1; v <= n; ++v) {
        if (taken[v]) continue;
        if (++count == a) {
            taken[v] = 1;
            return v;
        }
    }
    return 0; /* unreachable: 1 <= a <= number of clear flags */
}

void handle_frame(int32_t* word, mac_system& sys, event*& head)
{
    const int N = sys.num_users, m = sys.num_request_slots, k = sys.num_data_slots;
    const double t = head->time;
    const frame_timing& timing = sys.timing;
    std::vector<int> request_count(static_cast<size_t>(m) + 1, 0);
    std::vector<int> last_requester(static_cast<size_t>(m) + 1, 0);
    for (int u = 1; u <= N; ++u) {
        int s = pick_slot(ran2(word), m);
        ++request_count[s];
        last_requester[s] = u;
        packet* p = sys.current_packet[u];
        if (p->is_new == 1) {
            p->is_new = 0;
            p->first_request_time = t + (s - 1) * timing.request_slot_time;
        }
    }
    std::vector<int> winner(static_cast<size_t>(m) + 1, 0);
    int succ = 0;
    for (int j = 1; j <= m; ++j)
        if (request_count[j] == 1) winner[++succ] = last_requester[j];
    if (t > sys.transient_time) {
        sys.offered_data_slots += k;
        sys.used_data_slots += min(succ, k);
        sys.successful_requests += succ;
        sys.dropped_requests += max(0, succ - k);
    }
    std::vector<int> order(static_cast<size_t>(succ) + 1, 0);
    generate_uniform_distribution_pattern(order.data(), word, succ);
    for (int j = 1; j <= succ; ++j) {
        int u = winner[order[j]];
        if (j <= k) {
            double when = ((t + timing.frame_length) + m * timing.request_slot_time) +
                          j * timing.data_slot_time;
            insert_event(new event{DEPARTURE_EVENT, when, u, sys.current_packet[u], nullptr}, head);
        } else {
            delete sys.current_packet[u];
        }
        sys.current_packet[u] = new_packet(u);
    }
}


void handle_departure(mac_system& sys, event* e)
{
    packet* p = e->pkt;
    if (e->time > sys.transient_time) {
        double d = e->time - p->first_request_time;
        int v = p->user_id;
        sys.delay_sum[v] += d;
        sys.delay_square_sum[v] += d * d;
        sys.delivered_count[v] += 1;
    }
    delete p;
    e->pkt = nullptr;
}

} // namespace

void execute_event(int32_t* word, mac_system& sys, event*& head)
{
    if (head->type == FRAME_EVENT)
        handle_frame(word, sys, head);
    else if (head->type == DEPARTURE_EVENT)
        handle_departure(sys, head);
}

void update_event_list(int32_t* /*word*/, mac_system& sys, event*& head)
{
    if (head->type == FRAME_EVENT)
        insert_event(new event{FRAME_EVENT, head->time + sys.timing.frame_length, 0, nullptr, nullptr},
                     head);
}

void insert_event(event* e, event*& head)
{
    if (head == nullptr) {
        head = e;
        return;
    }
    if (e->time <= head->time) {
        e->next = head;
        head = e;
        return;
    }
    for (event* p = head;; p = p->next) {
        if (e->time > p->time) {
            if (p->next == nullptr) {
                p->next = e;
                return;
            }
            if (e->time <= p->next->time) {
                e->next = p->next;
                p->next = e;
                return;
            }
        }
    }
}

void generate_uniform_distribution_pattern(int* pattern, int32_t* word, int n)
{
    if (n <= 0) return;
    std::vector<char> value_taken(static_cast<size_t>(n) + 1, 0);
    std::vector<char> position_taken(static_cast<size_t>(n) + 1, 0);
    for (int r = n; r >= 1; --r) {
        int value = take_nth_free(value_taken, n, pick_slot(ran2(word), r));
        int position = take_nth_free(position_taken, n, pick_slot(ran2(word), r));
        pattern[position] = value;
    }
}

void print_list(event* head)
{
    for (event* e = head; e != nullptr; e = e->next)
        std::cout << "user id=" << e->user_id << "  type=" << e->type << "   time= " << e->time << "\n";
}

void simulate_delay(int N, int m, int k, int seed, double transient_time, double simulation_time,
                    double* result)
{
    replication_result r = run_replication(N, m, k, seed, transient_time, simulation_time);
    result[0] = r.loss_ratio;
    result[1] = r.utilization;
}
