#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora into fuzz/seeds/<target>/.

    fuzz/make_seeds.py EXAMPLE_BBS     (a BBS written by vk_demo_bbs)

The seeds are real inputs in the form each target takes them: the example
BBS's files, the lrzsz reports captured in dszlog/fixtures/, the telnet
bursts captured from inetutils-telnet in fuzz/captured/, and drop files of
each kind. The corpora are committed; run this again when a file's layout or
a target's input form changes.
"""
import os
import shutil
import sys

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
bbs = sys.argv[1]
out = os.path.join(here, "seeds")


def read(path):
    with open(os.path.join(bbs, path), "rb") as f:
        return f.read()


def fixture(name):
    with open(os.path.join(root, "dszlog", "fixtures", name), "rb") as f:
        return f.read()


def captured(name):
    with open(os.path.join(here, "captured", name), "rb") as f:
        return f.read()


def lines(values, end=b"\r\n"):
    return b"".join(v.encode() + end for v in values)


seeds = {}


def seed(target, name, data):
    seeds.setdefault(target, {})[name] = data


# The binary records, as the example BBS has them.
seed("config_fuzz", "example_VESKALIN.CFG", read("VESKALIN.CFG"))
seed("config_fuzz", "short_VESKALIN.CFG", read("VESKALIN.CFG")[:200])
seed("protocol_table_fuzz", "example_VESKALIN.PRO", read("VESKALIN.PRO"))
seed("protocol_table_fuzz", "two_entries", read("VESKALIN.PRO")[: 2 * 567])
for area in ("FILES1", "FILES2"):
    seed("file_recs_fuzz", area + "_FILES.DIL", read(area + "/FILES.DIL"))
seed("move_rec_fuzz", "VESKMOVE.CFG",
     b"C:\\SCAN".ljust(40, b"\0") + b"C:\\TRASH".ljust(40, b"\0") + b"C:\\DOOR\\DF.CTL".ljust(40, b"\0"))
seed("move_rec_fuzz", "empty_VESKMOVE.CFG", bytes(120))

# FILES.DIL for the purge: the example's records, a deleted one (empty
# name), the same name again in another letter case, with and without an
# uploader.
dil = read("FILES1/FILES.DIL") + read("FILES2/FILES.DIL")
record = 51
first = dil[:record]
deleted = b"\0" + first[1:]
again = bytearray(first)
again[1:9] = again[1:9].lower()
uploaded = bytearray(first)
uploaded[9] = 5
uploaded[10:15] = b"SYSOP"
seed("purge_fuzz", "example_FILES.DIL", dil)
seed("purge_fuzz", "deleted_and_repeated", dil + deleted + bytes(again) + bytes(uploaded) + b"PART")

# Text files: DF.CTL, FILES.BBS (the first byte is the line length the
# target splits at), DONTWANT.DIL.
seed("control_file_fuzz", "example_DF.CTL", read("DF.CTL"))
seed("control_file_fuzz", "tape_and_cd",
     b"C:\\FILES1  Utilities\r\nD:\\TAPEDIR |T01\r\nD:\\CD ?E:\\CD\\DIR  the disc\r\n"
     b" indented: skipped\r\n\r\nC:\\LF\\ONLY\\\nC:\\NO\\END")
for area in ("FILES1", "FILES2"):
    seed("files_bbs_fuzz", area + "_FILES.BBS", bytes([78]) + read(area + "/FILES.BBS"))
seed("files_bbs_fuzz", "tape_listing",
     bytes([78]) + b"TAPE1.ZIP 123456 [003] On tape\r\n"
     b"                             | the second line\r\nNOCOUNT.ARJ  no counter\nLAST.TXT [7] cut")
seed("dontwant_fuzz", "DONTWANT.DIL", b"EXE\r\nGIF\r\nWAREZ\r\n")
seed("dontwant_fuzz", "long_line", b"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\r\n  BLANK\r\nCOM\n")

# Drop files of each kind the door reads.
door32 = ["2", "5", "38400", "The Test BBS", "17", "John Smith", "Johnny", "10", "45", "1", "3"]
seed("drop_file_fuzz", "DOOR32.SYS", lines(door32))
seed("drop_file_fuzz", "DOOR32.SYS_local_lf", lines(["0", "0"] + door32[2:], b"\n"))
door_sys = [""] * 52
door_sys[:31] = ["COM1:", "19200", "8", "2", "19200", "Y", "Y", "Y", "Y", "JOHN SMITH",
                 "SPRINGFIELD, IL", "555-1212", "555-1313", "SECRET", "30", "12", "01/15/94",
                 "3600", "60", "GR", "24", "N", "1,2,3", "1", "12/31/99", "17", "Z", "4", "9",
                 "100", "9999"]
door_sys[38] = "N"
seed("drop_file_fuzz", "DOOR.SYS", lines(door_sys))
seed("drop_file_fuzz", "DOOR.SYS_31_lines", lines(door_sys[:31]))
seed("drop_file_fuzz", "DORINFO1.DEF",
     lines(["THE TEST BBS", "SYSOP", "NAME", "COM1", "19200 BAUD,N,8,1", "0", "JOHN", "SMITH",
            "SPRINGFIELD, IL", "1", "30", "45"]))
seed("drop_file_fuzz", "EXITINFO.BBS", read("EXITINFO.BBS"))

# USERS.DIL, after the byte whose low bit is the BBS type.
users = read("USERS.DIL")
seed("users_fuzz", "example_USERS.DIL", b"\0" + users)
type1 = b"".join(users[i:i + 44] + bytes(8) for i in range(0, len(users) - 43, 44))
seed("users_fuzz", "bbs_type_1", b"\1" + type1)

# The record editor: the BBS type, then DF.CTL, USERS.DIL and the two
# directories' FILES.DIL, each ended by FF FE, then the keys typed.
def veskedit(bbs_type, keys):
    cut = b"\xff\xfe"
    return (bytes([bbs_type]) + b"C:\\A\r\nC:\\B\r\n" + cut + users + cut +
            read("FILES1/FILES.DIL") + cut + read("FILES2/FILES.DIL") + cut + keys)


seed("veskedit_fuzz", "purge", veskedit(0, b"3Q"))
seed("veskedit_fuzz", "user_editor", veskedit(0, b"1DEMO\rY25\r\r\x1bQ"))
seed("veskedit_fuzz", "file_editor", veskedit(0, b"2TETRIS\rNY\r\r\x1bQ"))

# lrzsz's reports: the first byte's low bit is the side (1 rz), the rest of
# it the step the report is read in.
for name in sorted(os.listdir(os.path.join(root, "dszlog", "fixtures"))):
    if not name.endswith(".txt"):
        continue
    side = 1 if name.startswith("rz") else 0
    seed("lrzsz_report_fuzz", name[:-4], bytes([side | (6 << 1)]) + fixture(name))

# Telnet: the first byte picks where the burst is cut in two. inetutils-telnet's
# answers to the door's offers, typed keys after them, and a burst with
# subnegotiations, IAC IAC and the three line ends.
seed("telnet_fuzz", "client_answers", b"\x07" + captured("telnet_client_answers.bin"))
seed("telnet_fuzz", "client_typing", b"\x09" + captured("telnet_client_typing.bin"))
seed("telnet_fuzz", "subnegotiations",
     b"\x05\xff\xfb\x18\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0"
     b"\xff\xfa\x18\x00XTERM\xff\xf0\xff\xff\xffA\r\x00B\r\nC\r\xff\xf1\xff\xfe\x01")

if os.path.isdir(out):
    shutil.rmtree(out)
for target, files in seeds.items():
    os.makedirs(os.path.join(out, target))
    for name, data in files.items():
        with open(os.path.join(out, target, name), "wb") as f:
            f.write(data)
print("fuzz/make_seeds.py: %d seeds for %d targets" % (sum(map(len, seeds.values())), len(seeds)))
