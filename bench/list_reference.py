# The plain reference of bench/list-file-memory: a list file loaded and saved as a short
# script would, the address of each line found by a regular expression, repeats dropped,
# the lines written to a temporary file, flushed to the disk and renamed over the file.
#   python3 bench/list_reference.py FILE
import os, re, sys
address = re.compile(rb'([0-9A-Za-z.\-]{6,}):([1-9][0-9]{0,4})')
path = sys.argv[1]
seen, out = set(), []
with open(path, 'rb') as f:
    for line in f:
        m = address.search(line)
        if m and m.group(0) not in seen:
            seen.add(m.group(0))
            out.append(m.group(0) + b'\r\n')
with open(path + '.tmp', 'wb') as f:
    f.write(b''.join(out))
    f.flush()
    os.fsync(f.fileno())
os.rename(path + '.tmp', path)
