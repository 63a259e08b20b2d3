#include "plain_replication.h"

replication_result plain_replication(int N, int m, int k, int32_t seed, double transient_time,
                                     double simulation_time)
{
    mac_system sys(N, m, k, transient_time);
    int32_t word = seed;
    event* head = nullptr;
    for (int u = 1; u <= N; ++u) sys.current_packet[u] = new packet{u, 1, 0.0};
    insert_event(new event{FRAME_EVENT, sys.request_offset, 0, nullptr, nullptr}, head);
    while (head != nullptr && head->time <= simulation_time) {
        execute_event(&word, sys, head);
        update_event_list(&word, sys, head);
        event* done = head;
        head = head->next;
        delete done;
    }
    double total_delay = 0.0, total_delivered = 0.0;
    for (int u = 1; u <= N; ++u) {
        total_delay += sys.delay_sum[u];
        total_delivered += sys.delivered_count[u];
    }
    replication_result r{sys.dropped_requests / sys.successful_requests,
                         sys.used_data_slots / sys.offered_data_slots,
                         total_delay / total_delivered, 0, 0};
    for (int u = 1; u <= N; ++u) delete sys.current_packet[u];
    while (head != nullptr) {
        event* e = head;
        head = head->next;
        delete e->pkt;
        delete e;
    }
    return r;
}
