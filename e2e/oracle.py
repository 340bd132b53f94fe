#!/usr/bin/env python3
"""What the directory and its listing must look like, worked out apart from the
program: the tests compare the program's file and printer bytes with these.

  oracle.py sorted FILE name|telephone OUT   the rewritten directory
  oracle.py listing FILE MM-DD-YYYY OUT      the printer bytes (plain records)
  oracle.py phone15 OUT                      a directory one of whose entries
                                             has a telephone length of 15
  oracle.py hostile OUT                      a directory whose names hold
                                             terminal escape sequences
"""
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


def listing(image, date):
    out = bytearray()
    end = b"\r\n"
    line_counter, page = 1, 0
    for j, r in enumerate(records(image), start=1):
        if line_counter == 1:
            page += 1
            title = "     Dialing Directory for VORPEL       " + date
            title += " " * (66 - len(title)) + "PAGE" + number(page) + "."
            out += end + title.encode() + end + end + end
            out += ("     Dial #  Name" + " " * 23 + "Telephone #     Comm. Parameters").encode() + end
            out += b"     " + b"=" * 69 + end
        if r[1:26] == HYPHENS:
            break
        length = r[26]
        phone = r[27:27 + min(length, 14)]
        text = b"%11d  " % j + r[1:26] + b"  " + b" " * (14 - len(phone)) + phone
        tail = "%6d " % s16(r, 41) + number(s16(r, 43)) + "-" + number(s16(r, 45)) + "- "
        tail += "None" if r[47] == 0 else "Even"
        assert len(text) + len(tail) < 80, "the oracle handles lines that fit only"
        out += text + tail.encode() + end
        line_counter += 1
        if line_counter == 56:
            line_counter = 1
            out += b"\f" + end
    return bytes(out + b"\f" + end)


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


def main():
    verb = sys.argv[1]
    if verb == "sorted":
        data = sorted_image(open(sys.argv[2], "rb").read(), sys.argv[3])
    elif verb == "listing":
        data = listing(open(sys.argv[2], "rb").read(), sys.argv[3])
    elif verb == "phone15":
        data = phone15()
    elif verb == "hostile":
        data = hostile()
    else:
        sys.exit(__doc__)
    open(sys.argv[-1], "wb").write(data)


if __name__ == "__main__":
    main()
