"""The least time a check run can take, from the way its dispatcher works.

The dispatcher starts one worker per entry in order, never more than `threads` at once.
When every slot is taken it sleeps 500 ms and looks at the running count again; after the
last start it does the same until the count is zero. A worker holds its slot for its whole
work (its probes one after another) and gives it back only after that: a worker whose work
ends exactly on a poll is still counted as running by that poll, so its slot is seen free
at the next poll strictly after its end.

Times are whole milliseconds, so a worker that ends on a poll is found exactly.

Worked cases (each checked by hand):

No entries: the dispatcher finds the count zero at once.
>>> lower_bound_ms([], threads=10)
0

One worker of 3 s: it ends at 3000, the poll at 3000 still sees it running (it cannot
have decremented the count before its own end), the poll at 3500 finds it gone.
>>> lower_bound_ms([3000], threads=10)
3500

Eleven workers of 1 s, ten slots: ten start at 0 and end at 1000; the polls at 500 and
1000 find all slots taken; the eleventh starts at 1500 and ends at 2500; the polls at 2000
and 2500 see it running, the one at 3000 sees none.
>>> lower_bound_ms([1000] * 11, threads=10)
3000

400 entries of 3 probes of 1 s each (3000 ms) with 5 slots: every wave of five holds its
slots until 3000 after its start and the next starts at 3500, so 80 waves take 80 x 3500.
>>> lower_bound_ms([3000] * 400, threads=5)
280000

The same with 10 slots: 40 waves of 3500 ms.
>>> lower_bound_ms([3000] * 400, threads=10)
140000

400 entries of 3 probes of 200 ms (600 ms) with 10 slots: a wave ends at 600, between the
polls at 500 and 1000, so every wave costs 1000 ms.
>>> lower_bound_ms([600] * 400, threads=10)
40000

One slot, a long worker then a short one: the first holds the slot from 0 to 1000, the
second starts at the poll at 1500 (1000 itself is not strictly after its end) and ends at
1700, and the end is seen at 2000.
>>> lower_bound_ms([1000, 200], threads=1)
2000

Two slots and unequal work: A (0 to 1200) and B (0 to 400) start at once; C waits for a
free slot, finds B gone at 500 and runs from 500 to 900; the polls at 1000 and 1500 find
A running until its end at 1200 is seen at 1500.
>>> lower_bound_ms([1200, 400, 400], threads=2)
1500
"""

POLL_MS = 500


def lower_bound_ms(work_ms, threads, poll_ms=POLL_MS):
    """work_ms: each entry's least work in whole milliseconds, in the order of the run."""
    t = 0
    running = []  # the end time of every started worker

    def busy(now):
        # A worker that ends at `now` has not yet given its slot back.
        return sum(1 for end in running if end >= now)

    for work in work_ms:
        while busy(t) >= threads:
            t += poll_ms
        running.append(t + work)
    while busy(t) > 0:
        t += poll_ms
    return t


if __name__ == "__main__":
    import doctest
    import sys

    failures, _ = doctest.testmod()
    sys.exit(1 if failures else 0)
