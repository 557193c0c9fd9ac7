"""Converts every file under a folder into another on this machine's cores, each file one task
of a Dask cluster of worker processes, with a progress bar as the files finish and a summary.

    python convert_folder.py [--workers N] [--encode] [--errors strict|replace|ignore] SOURCE TARGET

Exits with status 1 when a file was refused, 0 otherwise.
"""

import argparse
import os
import sys

from distributed import Client, LocalCluster

from mirvane.cluster import convert_folder


def arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("source", help="the folder to convert")
    parser.add_argument("target", help="the folder the outputs go to, under the same names")
    parser.add_argument("--workers", type=int, default=os.cpu_count(),
                        help="worker processes (default: one a core)")
    parser.add_argument("--encode", action="store_true",
                        help="UTF-8 to escaped GB2312 (default: escaped GB2312 to UTF-8)")
    parser.add_argument("--errors", choices=["strict", "replace", "ignore"], default="strict",
                        help="what becomes of a fault (default: strict, the file is refused)")
    return parser.parse_args()


def show_progress(finished, total, width=40):
    filled = width * finished // total
    print(f"\r[{'#' * filled}{'.' * (width - filled)}] {finished}/{total} files", end="",
          file=sys.stderr, flush=True)
    if finished == total:
        print(file=sys.stderr)


def summary(report):
    lines = [f"{len(report.converted)} converted, {len(report.refused)} refused, "
             f"{len(report.skipped)} skipped"]
    lines += [f"{f.name}: {f.count} faults, the first at byte {f.first}" for f in report.faults]
    lines += [f"{r.name}: refused at byte {r.offset}: {r.reason}" for r in report.refused]
    lines += [f"{s.name}: skipped, {s.why}" for s in report.skipped]
    return "\n".join(lines)


def main():
    args = arguments()
    # Worker processes start by importing this file again: everything that starts them stays
    # under the __main__ guard below, or each would start a cluster of its own.
    with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        report = convert_folder(client, args.source, args.target,
                                "encode" if args.encode else "decode", errors=args.errors,
                                progress=show_progress)
    print(summary(report))
    return 1 if report.refused else 0


if __name__ == "__main__":
    sys.exit(main())
