"""What the benchmarks under Wine share: the summary of a set of latencies, the
matching of what was sent to what was seen, and waiting for a point in time on
the clock of harness.now_ns()."""
import time

from harness import now_ns


def percentile(sorted_values, fraction):
    """Nearest-rank percentile of an ascending list."""
    if not sorted_values:
        return float("nan")
    rank = max(1, -(-int(fraction * 1000) * len(sorted_values) // 1000))
    return sorted_values[min(rank, len(sorted_values)) - 1]


def summary(values_ns):
    """count, median, 99th percentile and maximum, in ms."""
    values = sorted(values_ns)
    return dict(count=len(values), median=percentile(values, 0.5) / 1e6,
                p99=percentile(values, 0.99) / 1e6,
                max=values[-1] / 1e6 if values else float("nan"))


def match_in_order(sent, seen, window):
    """Matches each sent item (t, key) to the next seen event (t, key) with that
    key, looking at most `window` events ahead. Returns the latencies (ns), the
    number of sent items not seen, and the number of seen events skipped."""
    latencies = []
    lost = skipped = 0
    j = 0
    for t_sent, key in sent:
        for d in range(window):
            if j + d < len(seen) and seen[j + d][1] == key:
                latencies.append(seen[j + d][0] - t_sent)
                skipped += d
                j += d + 1
                break
        else:
            lost += 1
    return latencies, lost, skipped


def wait_until(t_ns, spin_ns):
    """Sleeps until `spin_ns` before t_ns, then spins on the clock: a sleep may
    overshoot, the spin does not."""
    left = t_ns - now_ns()
    if left > spin_ns + 500_000:
        time.sleep((left - spin_ns) / 1e9)
    while now_ns() < t_ns:
        pass
