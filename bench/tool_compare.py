#!/usr/bin/env python3
"""Times strata-tool against the sqlite3 shell as a user would run them.

ZDATA-like rows (FID, WSN, ZID, Z, QUALITY; primary key (FID, WSN), indexes
on ZID and WSN), inserted in a shuffled order: `load` of JSON lines against
`.import` of the same rows as CSV, and `dump --format csv` against
`sqlite3 -csv` in primary-key order and in the order of the WSN index.
CPU seconds (user and system of the programs run, which never wait for the
disk here; on a shared machine wall time mostly measures the others), best
of three; ratio = strata-tool / sqlite3 (lower is better).

Usage: bench/tool_compare.py [STRATA_TOOL] [ROWS]
(defaults: build/bench/strata-tool, 200000)
"""
import json
import os
import random
import resource
import subprocess
import sys
import tempfile

TOOL = sys.argv[1] if len(sys.argv) > 1 else "build/bench/strata-tool"
ROWS = int(sys.argv[2]) if len(sys.argv) > 2 else 200000


def write_rows(work):
    order = list(range(ROWS))
    random.Random(20261212).shuffle(order)
    schema = {
        "fields": [
            {"name": "FID", "type": "integer"}, {"name": "WSN", "type": "integer"},
            {"name": "ZID", "type": "integer"}, {"name": "Z", "type": "float"},
            {"name": "QUALITY", "type": "string", "size": 10}],
        "primaryKey": ["FID", "WSN"],
        "indexes": [{"name": "ByZid", "fields": ["ZID"]}, {"name": "ByWsn", "fields": ["WSN"]}],
    }
    with open(f"{work}/zdata.schema.json", "w") as out:
        json.dump(schema, out)
    with open(f"{work}/zdata.jsonl", "w") as jl, open(f"{work}/zdata.csv", "w") as csv:
        csv.write("FID,WSN,ZID,Z,QUALITY\n")
        for i in order:
            wsn, fid = i % 10000 + 1, i // 10000 + 1
            zid = 1 if fid % 100 == 1 else 2 + fid % 5
            z, quality = i / 4, "Q%d" % (i % 7)
            jl.write(json.dumps({"FID": fid, "WSN": wsn, "ZID": zid, "Z": z,
                                 "QUALITY": quality}) + "\n")
            csv.write(f"{fid},{wsn},{zid},{z},{quality}\n")


def run(*commands):
    for command in commands:
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def best(prepare, *commands):
    """Best CPU time of three runs of commands, each after prepare()."""
    times = []
    for _ in range(3):
        prepare()
        start = children_cpu()
        run(*commands)
        times.append(children_cpu() - start)
    return min(times)


def main():
    with tempfile.TemporaryDirectory() as work:
        write_rows(work)
        table, db = f"{work}/ZDATA", f"{work}/zdata.db"

        def fresh_table():
            for ext in (".DAT", ".IDX", ".BLB"):
                if os.path.exists(table + ext):
                    os.remove(table + ext)
            run([TOOL, "create", table, "--schema", f"{work}/zdata.schema.json"])

        def fresh_db():
            if os.path.exists(db):
                os.remove(db)
            run(["sqlite3", db,
                 "CREATE TABLE zdata(FID INTEGER, WSN INTEGER, ZID INTEGER, Z REAL, "
                 "QUALITY TEXT, PRIMARY KEY(FID, WSN));",
                 "CREATE INDEX zdata_zid ON zdata(ZID);",
                 "CREATE INDEX zdata_wsn ON zdata(WSN);"])

        def nothing():
            pass

        figures = [
            ("load", best(fresh_table, [TOOL, "load", table, f"{work}/zdata.jsonl"]),
             best(fresh_db, ["sqlite3", db, f".import --csv --skip 1 {work}/zdata.csv zdata"])),
            ("load_shared",
             best(fresh_table, [TOOL, "load", table, f"{work}/zdata.jsonl", "--shared"]),
             None),
            ("dump_key", best(nothing, [TOOL, "dump", table, "--format", "csv"]),
             best(nothing, ["sqlite3", "-csv", "-header", db,
                            "SELECT * FROM zdata ORDER BY FID, WSN"])),
            ("dump_wsn", best(nothing, [TOOL, "dump", table, "--format", "csv", "--index", "ByWsn"]),
             best(nothing, ["sqlite3", "-csv", "-header", db,
                            "SELECT * FROM zdata INDEXED BY zdata_wsn ORDER BY WSN"])),
        ]
        sqlite_load = figures[0][2]
        print(f"rows={ROWS} (CPU seconds, best of three; ratio = strata-tool / sqlite3)")
        for name, strata, sqlite in figures:
            sqlite = sqlite if sqlite is not None else sqlite_load
            print(f"{name} strata={strata:.3f} sqlite={sqlite:.3f} ratio={strata / sqlite:.2f}")


if __name__ == "__main__":
    main()
