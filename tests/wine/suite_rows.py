"""How the Wine suites share their rows among workers (each a prefix and a display of its own),
run side by side."""
import concurrent.futures
import os
import queue


def workers_wanted(rows, per_worker=6):
    """How many workers (prefixes, displays) a suite of rows runs on: WINE_SUITE_WORKERS when set,
    else one for every per_worker rows, at most half this machine's processors and at most 8."""
    value = os.environ.get("WINE_SUITE_WORKERS")
    if value:
        return max(1, int(value))
    return max(1, min(8, (os.cpu_count() or 2) // 2, -(-len(rows) // per_worker)))


def run_rows(rows, make_worker, run_row, workers):
    """Runs every row on one of workers workers, each made by make_worker(index) (in parallel, once)
    and handed to run_row(worker, row) for one row at a time; gives [(row, result)] as each row
    ends, in the order they end, from the calling thread. A worker's close() is called at the end.
    Each run_row must end by itself (run_program's timeout); an exception in one ends the suite."""
    made = []
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        made = list(pool.map(make_worker, range(workers)))
        free = queue.Queue()
        for worker in made:
            free.put(worker)

        def one(row):
            worker = free.get()
            try:
                return row, run_row(worker, row)
            finally:
                free.put(worker)

        try:
            for future in concurrent.futures.as_completed([pool.submit(one, row) for row in rows]):
                yield future.result()
        finally:
            for worker in made:
                worker.close()
