#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A print queue that renders text (cups-filters' generic PDF printer behind
# the test's own scheduler): the listing arrives as the right letters, one
# listing page on one sheet on Letter and on A4 (a line reaching column 80
# included), the same sheets as the same listing sent as UTF-8 text; the
# user's own options for the queue reach the job; a raw queue still gets the
# bytes as they are; a class of both kinds prints on each member what that
# member prints when printed to directly; names holding control bytes print
# as their glyphs.
# usage: rendering_test.sh KORBILAN MAKE_SAMPLE
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"
# shellcheck source=cups_scheduler.sh
. "$here/cups_scheduler.sh"
e2e_setup "$@"
ppd=/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd
if ! command -v pdfinfo >/dev/null || [ ! -e "$ppd" ] || ! cups_start "$E2E_DIR/cups"; then
  e2e_skip "a rendering queue (needs root, cupsd, cups-filters and poppler-utils)"
  e2e_finish
  exit
fi
trap 'cups_stop "$E2E_DIR/cups"; e2e_teardown' EXIT
chmod 755 "$E2E_DIR"
out="$E2E_DIR/cups/out"
: >"$out/pdf.prn"
chgrp lp "$out/pdf.prn"
chmod 664 "$out/pdf.prn"
lpadmin -p Pdf -E -v "capture:$out/pdf.prn" -P "$ppd" 2>/dev/null
cups_queue Raw "$out/raw.prn"
# The user's own settings: an A4 instance, and one with a layout of its own.
mkdir -p "$HOME/.cups"
printf 'Dest Pdf/a4 media=A4\nDest Pdf/mine cpi=12 lpi=8\n' >"$HOME/.cups/lpoptions"

$oracle pc_names "$E2E_DIR/unsorted"
cp "$E2E_DIR/unsorted" "$work/VORPEL.FON"
: >"$work/LISTING.PRN"
(cd "$work" && KORBILAN_PRINTER=./LISTING.PRN "$prog" --sort=name --print)
pages=$(tr -cd '\f' <"$work/LISTING.PRN" | wc -c)
$oracle rendered "$work/LISTING.PRN" "$E2E_DIR/listing.txt"

# last_pdf FILE OUT: the newest PDF in a capture file (the backend gets it
# wrapped in the printer language)
last_pdf() {
  python3 - "$1" "$2" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
start = data.rfind(b"%PDF-")
end = data.rfind(b"%%EOF")
open(sys.argv[2], "wb").write(data[start:end + 5] if start >= 0 and end > start else b"")
PY
}
pages_of() { pdfinfo "$1" 2>/dev/null | awk '/^Pages:/ {print $2}'; }
size_of() { pdfinfo "$1" 2>/dev/null | awk '/^Page size:/ {print $3 "x" $5}'; }
# same_sheets A B: the two PDFs render to the same pictures, sheet by sheet
same_sheets() {
  rm -rf "$E2E_DIR/a" "$E2E_DIR/b"
  mkdir "$E2E_DIR/a" "$E2E_DIR/b"
  pdftoppm -r 30 -gray "$1" "$E2E_DIR/a/p" && pdftoppm -r 30 -gray "$2" "$E2E_DIR/b/p" &&
    diff -r "$E2E_DIR/a" "$E2E_DIR/b" >/dev/null
}

for dest in Pdf Pdf/a4; do
  # The reference: the listing as UTF-8 text through lp, with the same layout.
  media=$([ "$dest" = Pdf/a4 ] && echo A4 || echo Letter)
  lp -d Pdf -o media="$media" -o cpi=11 -o lpi=7 -o prettyprint=false "$E2E_DIR/listing.txt" >/dev/null
  check_true "$dest: the reference job finished" cups_wait_job Pdf "$out/pdf.prn"
  last_pdf "$out/pdf.prn" "$E2E_DIR/reference.pdf"
  cp "$E2E_DIR/unsorted" "$work/VORPEL.FON"
  (cd "$work" && KORBILAN_PRINTER=$dest "$prog" --sort=name --print 2>"$E2E_DIR/err")
  check "$dest: status 0" "0" "$?"
  check "$dest: nothing said" "" "$(cat "$E2E_DIR/err")"
  check_true "$dest: the job finished" cups_wait_job Pdf "$out/pdf.prn"
  last_pdf "$out/pdf.prn" "$E2E_DIR/job.pdf"
  check "$dest: one sheet for each listing page" "$pages" "$(pages_of "$E2E_DIR/job.pdf")"
  check "$dest: on $media" "$(size_of "$E2E_DIR/reference.pdf")" "$(size_of "$E2E_DIR/job.pdf")"
  check_true "$dest: the sheets of the listing sent as UTF-8 text" \
    same_sheets "$E2E_DIR/job.pdf" "$E2E_DIR/reference.pdf"
done
check_true "A4: the user's paper went with the job" grep -q 'media=A4' <(tail -n 1 "$out/pdf.prn.options")
check_true "the page fit went with the job" grep -q 'cpi=11.*lpi=7\|lpi=7.*cpi=11' \
  <(tail -n 1 "$out/pdf.prn.options")

# The user's own layout wins over the page fit.
cp "$E2E_DIR/unsorted" "$work/VORPEL.FON"
(cd "$work" && KORBILAN_PRINTER=Pdf/mine "$prog" --sort=name --print)
check_true "own layout: the job finished" cups_wait_job Pdf "$out/pdf.prn"
last=$(tail -n 1 "$out/pdf.prn.options")
check_true "own layout: cpi=12 and lpi=8 went with the job" \
  grep -q 'cpi=12' <<<"$last"
check_true "own layout: lpi=8" grep -q 'lpi=8' <<<"$last"

# A raw queue: the bytes as they are, and no page fit of its own.
cp "$E2E_DIR/unsorted" "$work/VORPEL.FON"
(cd "$work" && KORBILAN_PRINTER=Raw "$prog" --sort=name --print)
check "raw queue: status 0" "0" "$?"
check_true "raw queue: the job finished" cups_wait_job Raw "$out/raw.prn"
check_true "raw queue: the listing byte for byte" cmp -s "$out/raw.prn" "$work/LISTING.PRN"
check "raw queue: no layout options of ours" "0" "$(grep -c 'cpi=11' "$out/raw.prn.options")"
# A class is judged by its members: a class of the rendering queue is
# rendered as that queue is.
lpadmin -p Pdf -c Pdfcls && cupsenable Pdfcls && cupsaccept Pdfcls
cp "$E2E_DIR/unsorted" "$work/VORPEL.FON"
(cd "$work" && KORBILAN_PRINTER=Pdfcls "$prog" --sort=name --print 2>"$E2E_DIR/err")
check "rendering class: status 0" "0" "$?"
check_true "rendering class: the job finished" cups_wait_job Pdfcls "$out/pdf.prn"
last_pdf "$out/pdf.prn" "$E2E_DIR/class.pdf"
check "rendering class: one sheet for each listing page" "$pages" "$(pages_of "$E2E_DIR/class.pdf")"
check_true "rendering class: the page fit went with the job" grep -q 'cpi=11' \
  <(tail -n 1 "$out/pdf.prn.options")
# --- A class of a raw queue and the rendering one: the job goes to one
# member, the first idle one in the class's order, in that member's form;
# each member, taking a job in turn, gives the paper it gives when printed
# to directly.
cp "$E2E_DIR/unsorted" "$work/VORPEL.FON"
(cd "$work" && KORBILAN_PRINTER=Pdf "$prog" --sort=name --print)
check_true "the rendering queue directly: the job finished" cups_wait_job Pdf "$out/pdf.prn"
last_pdf "$out/pdf.prn" "$E2E_DIR/direct.pdf"
lpadmin -p Raw -c Floor2 && lpadmin -p Pdf -c Floor2 && cupsenable Floor2 && cupsaccept Floor2
: >"$out/raw.prn"
for member in Raw Pdf; do
  other=$([ "$member" = Raw ] && echo Pdf || echo Raw)
  cupsenable "$member"
  cupsdisable "$other"
  cp "$E2E_DIR/unsorted" "$work/VORPEL.FON"
  (cd "$work" && KORBILAN_PRINTER=Floor2 "$prog" --sort=name --print 2>"$E2E_DIR/err")
  check "mixed class, $other disabled: status 0" "0" "$?"
  check "mixed class, $other disabled: nothing said" "" "$(cat "$E2E_DIR/err")"
done
cupsenable Raw
check_true "mixed class, raw member: the job finished" cups_wait_job Raw "$out/raw.prn"
check_true "mixed class, raw member: the listing byte for byte" cmp "$out/raw.prn" "$work/LISTING.PRN"
check "mixed class, raw member: no layout options of ours" "0" "$(grep -c 'cpi=11' "$out/raw.prn.options")"
check_true "mixed class, rendering member: the job finished" cups_wait_job Pdf "$out/pdf.prn"
last_pdf "$out/pdf.prn" "$E2E_DIR/member.pdf"
check "mixed class, rendering member: one sheet for each listing page" "$pages" "$(pages_of "$E2E_DIR/member.pdf")"
check_true "mixed class, rendering member: the sheets of the queue printed to directly" \
  same_sheets "$E2E_DIR/member.pdf" "$E2E_DIR/direct.pdf"
check_true "mixed class, rendering member: the letters of the queue printed to directly" \
  cmp <(pdftotext -layout "$E2E_DIR/member.pdf" -) <(pdftotext -layout "$E2E_DIR/direct.pdf" -)
# Both idle: the first in the class's order.
lines=$(wc -l <"$out/raw.prn.options")
cp "$E2E_DIR/unsorted" "$work/VORPEL.FON"
(cd "$work" && KORBILAN_PRINTER=Floor2 "$prog" --sort=name --print)
check_true "mixed class, both idle: the first member took it" cups_wait_job Raw "$out/raw.prn"
check "mixed class, both idle: the first member took it" "$((lines + 1))" "$(wc -l <"$out/raw.prn.options")"
# Neither takes jobs: the first member's state says why, and names it.
cupsdisable Raw
cupsreject Pdf
cp "$E2E_DIR/unsorted" "$work/VORPEL.FON"
(cd "$work" && KORBILAN_PRINTER=Floor2 "$prog" --sort=name --print 2>"$E2E_DIR/err")
check "mixed class, no member takes jobs: status 2" "2" "$?"
check "mixed class, no member takes jobs: the line names the member and its class" \
  "korbilan: printer Raw (a member of class Floor2): the queue is stopped; the directory was rewritten" \
  "$(cat "$E2E_DIR/err")"
cupsenable Raw
cupsaccept Pdf

# --- Names holding line and page ends, ESC and TAB: on the rendering queue
# each is its glyph, and only the listing's own ends move the paper: two
# sheets for 70 entries, each the listing's page with its heading.
$oracle control_names "$E2E_DIR/controls"
$oracle sorted "$E2E_DIR/controls" name "$E2E_DIR/controls.sorted"
$oracle rendered_listing "$E2E_DIR/controls.sorted" "$(date +%m-%d-%Y)" "$E2E_DIR/controls.txt"
lp -d Pdf -o cpi=11 -o lpi=7 -o prettyprint=false "$E2E_DIR/controls.txt" >/dev/null
check_true "control bytes: the reference job finished" cups_wait_job Pdf "$out/pdf.prn"
last_pdf "$out/pdf.prn" "$E2E_DIR/controls-reference.pdf"
cp "$E2E_DIR/controls" "$work/VORPEL.FON"
(cd "$work" && KORBILAN_PRINTER=Pdf "$prog" --sort=name --print 2>"$E2E_DIR/err")
check "control bytes: status 0" "0" "$?"
check_true "control bytes: the job finished" cups_wait_job Pdf "$out/pdf.prn"
last_pdf "$out/pdf.prn" "$E2E_DIR/controls.pdf"
check "control bytes: two sheets for 70 entries" "2" "$(pages_of "$E2E_DIR/controls.pdf")"
check_true "control bytes: each sheet the listing's page, heading and all" \
  same_sheets "$E2E_DIR/controls.pdf" "$E2E_DIR/controls-reference.pdf"
# The embedded font maps no letter back, but the same words read the same:
# the heading's first 28, "Dialing Directory for VORPEL", without the page's number.
heading=$(pdftotext -f 1 -l 1 -layout "$E2E_DIR/controls-reference.pdf" - | grep -m 1 . |
  LC_ALL=C cut -b 1-28)
for sheet in 1 2; do
  check "control bytes: sheet $sheet has the heading" "1" \
    "$(pdftotext -f $sheet -l $sheet -layout "$E2E_DIR/controls.pdf" - | grep -cF -- "$heading")"
done
echo "listing pages: $pages; last job: $(pages_of "$E2E_DIR/job.pdf") sheets, $(size_of "$E2E_DIR/job.pdf")"
e2e_finish
