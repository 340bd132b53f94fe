#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What the directory and its listing must look like, worked out apart from the
program: the tests compare the program's file and printer bytes with these.

  oracle.py sorted FILE name|telephone OUT   the rewritten directory
  oracle.py listing FILE MM-DD-YYYY OUT      the printer bytes (plain records)
  oracle.py text_listing FILE utf8|ascii OUT   --list: every entry the sort sees
  oracle.py csv_listing FILE OUT               --list=csv
  oracle.py json_listing FILE OUT              --list=json
                                             korbilan --list's output in a
                                             UTF-8 or an ASCII locale
  oracle.py phone15 OUT                      a directory one of whose entries
                                             has a telephone length of 15
  oracle.py hostile OUT                      a directory whose names hold
                                             terminal escape sequences
  oracle.py pc_names OUT                     120 entries with names in the PC
                                             character set and one line that
                                             reaches column 80
  oracle.py rendered LISTING OUT             what a queue that renders text
                                             gets for the printer bytes LISTING
                                             of plain names
  oracle.py control_names OUT                70 entries whose names hold bytes
                                             12, 13, 10, 27 and 9
  oracle.py rendered_listing FILE MM-DD-YYYY OUT   what a queue that renders
                                             text gets for FILE's listing
"""
import json
import sys

REC, COUNT = 48, 200
HYPHENS = b"-" * 25


def records(image):
    out = []
    for k in range(COUNT):
        r = image[k * REC:(k + 1) * REC]
        out.append(r + b"\0" * (REC - len(r)))
    return out


def is_slot(r):
    return r[1:7] == b"------"


def phone_key(r):
    length = r[26]
    if length > 14:
        raise ValueError("phone length above 14")
    return b" " * (14 - length) + r[27:27 + length]


def sorted_image(image, order):
    recs = records(image)
    entries = [r for r in recs if not is_slot(r)]
    slots = [r for r in recs if is_slot(r)]
    key = (lambda r: r) if order == "name" else phone_key
    entries.sort(key=key)  # stable, like the program's exchange sort
    fill = [slots[-1]] * (COUNT - len(entries)) if slots else []
    return b"".join(entries + fill) + image[COUNT * REC:]


def s16(r, at):
    v = r[at] | r[at + 1] << 8
    return v - 0x10000 if v >= 0x8000 else v


def number(v):
    return (" " if v >= 0 else "") + str(v) + " "


HEADINGS = ("     Dial #  Name" + " " * 23 + "Telephone #     Comm. Parameters").encode()
RULE = b"     " + b"=" * 69


def entry_line(r, j, shown):
    length = r[26]
    phone = r[27:27 + min(length, 14)]
    text = b"%11d  " % j + shown(r[1:26]) + b"  " + b" " * (14 - len(phone)) + shown(phone)
    tail = "%6d " % s16(r, 41) + number(s16(r, 43)) + "-" + number(s16(r, 45)) + "- "
    tail += "None" if r[47] == 0 else "Even"
    fits = len(b"%11d  " % j) + 25 + 2 + 14 + len(tail) < 80
    assert fits, "the oracle handles lines that fit only"
    return text + tail.encode()


def listing(image, date, end=b"\r\n", shown=lambda field: field):
    out = bytearray()
    line_counter, page = 1, 0
    for j, r in enumerate(records(image), start=1):
        if line_counter == 1:
            page += 1
            title = "     Dialing Directory for VORPEL       " + date
            title += " " * (66 - len(title)) + "PAGE" + number(page) + "."
            out += end + title.encode() + end + end + end
            out += HEADINGS + end
            out += RULE + end
        if r[1:26] == HYPHENS:
            break
        out += entry_line(r, j, shown) + end
        line_counter += 1
        if line_counter == 56:
            line_counter = 1
            out += b"\f" + end
    return bytes(out + b"\f" + end)


# The PC's glyphs for the bytes below 32 and for 127; from 128 on, Python's cp437.
LOW_GLYPHS = " \u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640" \
    "\u266a\u266b\u263c\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193" \
    "\u2192\u2190\u221f\u2194\u25b2\u25bc"


def glyph(byte):
    if byte < 32:
        return LOW_GLYPHS[byte]
    if byte == 127:
        return "\u2302"
    return bytes([byte]).decode("cp437")


def glyphs(field):
    return "".join(glyph(b) for b in field)


def text_listing(image, charset):
    # --list: the headings and rule once, then every record that is not an
    # empty slot by the sort's rule; each byte of a field one glyph, encoded
    # in the charset, '?' where it has none.
    def shown(field):
        return glyphs(field).encode("utf-8")
    out = HEADINGS + b"\n" + RULE + b"\n"
    for j, r in enumerate(records(image), start=1):
        if not is_slot(r):
            out += entry_line(r, j, shown) + b"\n"
    text = out.decode("utf-8")
    return text.encode("utf-8" if charset == "utf8" else "ascii", errors="replace")


def fields(r, j):
    name = r[1:26].rstrip(b" ")
    phone = r[27:27 + min(r[26], 14)]
    return j, name, phone, s16(r, 41), s16(r, 43), s16(r, 45), "N" if r[47] == 0 else "E"


def csv_listing(image):
    def field(text):
        return '"' + text.replace('"', '""') + '"' if ("," in text or '"' in text) else text
    out = "record,name,telephone,speed,data_bits,stop_bits,parity\r\n"
    for j, r in enumerate(records(image), start=1):
        if not is_slot(r):
            k, name, phone, speed, data, stop, parity = fields(r, j)
            out += "%d,%s,%s,%d,%d,%d,%s\r\n" % (k, field(glyphs(name)), field(glyphs(phone)),
                                                 speed, data, stop, parity)
    return out.encode("utf-8")


def json_listing(image):
    def text(field):
        return "".join("\u0000" if b == 0 else json.dumps(glyph(b), ensure_ascii=False)[1:-1]
                       for b in field)
    rows = []
    for j, r in enumerate(records(image), start=1):
        if not is_slot(r):
            k, name, phone, speed, data, stop, parity = fields(r, j)
            rows.append('{"record": %d, "name": "%s", "telephone": "%s", "speed": %d, '
                        '"data_bits": %d, "stop_bits": %d, "parity": "%s"}'
                        % (k, text(name), text(phone), speed, data, stop, parity))
    return ("[" + ",".join("\n  " + row for row in rows) + ("\n]\n" if rows else "]\n")).encode("utf-8")


def record(name, number=b"", length=None):
    """A record with blank padding, settings 0 and parity None."""
    r = bytearray(b" " * REC)
    r[1:1 + len(name)] = name
    r[26] = len(number) if length is None else length
    r[27:27 + len(number)] = number
    r[41:48] = b"\0" * 7
    return bytes(r)


def phone15():
    slot = record(HYPHENS)
    return record(b"Fine", b"555-0123") + record(b"Too long", b"555-0123", 15) + slot * 198


# A title change, a screen clear, a clipboard write, a cursor move, blink on
# red, an 8-bit CSI and a terminal query.
HOSTILE_NAMES = [b"T\x1b]0;PWNED\x07T", b"C\x1b[2JC", b"K\x1b]52;c;SGk=\x07K", b"M\x1b[1;1HM",
                 b"B\x1b[5;41mB", b"E\x9b2JE", b"Q\x1bP+q\x1b\\Q"]


def hostile():
    names = HOSTILE_NAMES * 3
    out = b"".join(record(name, b"555-01%02d" % (40 + i)) for i, name in enumerate(names))
    return out + record(HYPHENS) * (COUNT - len(names))


PC_NAMES = [b"M\x81ller, J\x94rg", b"\x8eberg, \x99sten", b"Stra\xe1e, Fran\x87ois",
            b"\xc9\xcd\xbb Box \xc8\xcd\xbc", b"Ni\xa4o, \xa0ngel", b"Caf\x82, R\x82my"]


def pc_names():
    entries = []
    for i in range(120):
        name = PC_NAMES[i % len(PC_NAMES)] + b" %03d" % i
        entries.append(record(name, b"555-01%02d" % (i % 100)))
    # Settings of -3276: the line is 80 columns wide.
    long_line = bytearray(record(b"Zwick, Lang Zeile", b"555-0199"))
    long_line[41:47] = (b"\x34\xf3") * 3
    entries[7] = bytes(long_line)
    return b"".join(entries) + record(HYPHENS) * (COUNT - len(entries))


# Line and page ends, ESC and TAB inside names.
CONTROL_NAMES = [b"Form\x0cfeed", b"Carriage\rreturn", b"Line\nfeed", b"Esc\x1b[2J", b"Tab\there"]


def control_names():
    entries = [record(CONTROL_NAMES[i % len(CONTROL_NAMES)] + b" %02d" % i, b"555-01%02d" % i)
               for i in range(70)]
    return b"".join(entries) + record(HYPHENS) * (COUNT - len(entries))


def rendered_listing(image, date):
    # What a queue that renders text gets: every byte of a field as its
    # glyph, only the listing's own line and page ends as themselves, and no
    # line end after the last form feed.
    out = listing(image, date, shown=lambda field: glyphs(field).encode("utf-8"))
    return out[:-2] if out.endswith(b"\f\r\n") else out


def rendered(data):
    # Bytes 10, 12, 13 as they are, every other byte as its PC glyph, and no
    # line end after the last form feed.
    out = "".join(chr(b) if b in (10, 12, 13) else glyph(b) for b in data)
    if out.endswith("\f\r\n"):
        out = out[:-2]
    return out.encode("utf-8")


def main():
    verb = sys.argv[1]
    if verb == "sorted":
        data = sorted_image(open(sys.argv[2], "rb").read(), sys.argv[3])
    elif verb == "listing":
        data = listing(open(sys.argv[2], "rb").read(), sys.argv[3])
    elif verb == "text_listing":
        data = text_listing(open(sys.argv[2], "rb").read(), sys.argv[3])
    elif verb == "csv_listing":
        data = csv_listing(open(sys.argv[2], "rb").read())
    elif verb == "json_listing":
        data = json_listing(open(sys.argv[2], "rb").read())
    elif verb == "pc_names":
        data = pc_names()
    elif verb == "control_names":
        data = control_names()
    elif verb == "rendered_listing":
        data = rendered_listing(open(sys.argv[2], "rb").read(), sys.argv[3])
    elif verb == "rendered":
        data = rendered(open(sys.argv[2], "rb").read())
    elif verb == "phone15":
        data = phone15()
    elif verb == "hostile":
        data = hostile()
    else:
        sys.exit(__doc__)
    open(sys.argv[-1], "wb").write(data)


if __name__ == "__main__":
    main()
