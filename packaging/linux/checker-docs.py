#!/usr/bin/env python3
"""Writes the checker's manual page and its bash completion from its own --help text, so
that both list exactly the options the program takes.

    checker-docs.py CHECKER EXAMPLES MANPAGE COMPLETION
"""
import os
import re
import subprocess
import sys

NAME = "quorvantelix-check"


def run(checker, option):
    env = dict(os.environ, LC_ALL="C.UTF-8")
    out = subprocess.run([checker, option], check=True, capture_output=True, env=env)
    return out.stdout.decode("utf-8")


# An option line: a short indent, then one or more names ("-h, --help", "-h,--help"),
# maybe a value ("<n>", "INT", "<plain|sleipnir>"), then two or more spaces and the text.
OPTION = re.compile(r"^ {1,6}(-[^ ].*?)(?: {2,}(\S.*))?$")
NAMES = re.compile(r"--?[A-Za-z0-9][\w-]*")


def parse_help(text):
    """Returns the usage words, the description, the options, the arguments and the notes
    (paragraphs after the last list)."""
    lines = text.splitlines()
    usage, description, options, arguments, notes = "", [], [], [], []
    section = "head"
    for line in lines:
        if line.startswith("Usage:"):
            usage = line.split(None, 2)[2] if len(line.split(None, 2)) > 2 else ""
            continue
        if re.match(r"^(Options|OPTIONS):\s*$", line):
            section = "options"
            continue
        if re.match(r"^(Arguments|POSITIONALS|Positionals):\s*$", line):
            section = "arguments"
            continue
        if section == "head":
            description.append(line)
        elif section in ("options", "arguments"):
            if not line.strip():
                if (options if section == "options" else arguments):
                    section = "notes"
                continue
            target = options if section == "options" else arguments
            m = OPTION.match(line) if section == "options" else None
            if section == "arguments" and re.match(r"^ {1,6}\S", line):
                parts = re.split(r" {2,}", line.strip(), maxsplit=1)
                target.append({"spec": parts[0], "text": parts[1] if len(parts) > 1 else ""})
            elif m:
                spec = m.group(1).strip()
                names = []
                rest = spec
                while True:
                    n = NAMES.match(rest)
                    if not n:
                        break
                    names.append(n.group(0))
                    rest = rest[n.end():].lstrip(", =")
                target.append({"spec": spec, "names": names, "value": rest.strip(),
                               "text": m.group(2) or ""})
            elif target and line.startswith(" "):
                target[-1]["text"] = (target[-1]["text"] + " " + line.strip()).strip()
        else:
            notes.append(line)
    paragraphs, cur = [], []
    for line in notes:
        if line.strip():
            cur.append(line.strip())
        elif cur:
            paragraphs.append(" ".join(cur))
            cur = []
    if cur:
        paragraphs.append(" ".join(cur))
    desc = " ".join(l.strip() for l in description if l.strip())
    return usage, desc, options, arguments, paragraphs


def choices(value):
    """The words a value may be: "<a|b|c>" or "{a,b,c}"; empty when free."""
    m = re.search(r"<([\w-]+(?:\|[\w-]+)+)>", value) or re.search(r"\{([\w-]+(?:,[\w-]+)+)\}", value)
    if not m:
        return []
    return re.split(r"[|,]", m.group(1))


def roff(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    if text.startswith((".", "'")):
        text = "\\&" + text
    return text


def manpage(version, usage, desc, options, arguments, notes, examples):
    out = [
        '.TH QUORVANTELIX\\-CHECK 1 "" "%s" "User Commands"' % roff(version),
        ".SH NAME",
        "%s \\- check HTTP proxies from a terminal" % roff(NAME),
        ".SH SYNOPSIS",
        ".B %s" % roff(NAME),
        roff(usage),
        ".SH DESCRIPTION",
        roff(desc),
        ".SH OPTIONS",
    ]
    for o in options:
        names = ", ".join("\\fB%s\\fR" % roff(n) for n in o["names"])
        value = " \\fI%s\\fR" % roff(o["value"]) if o["value"] else ""
        out += [".TP", names + value, roff(o["text"])]
    if arguments:
        out.append(".SH ARGUMENTS")
        for a in arguments:
            out += [".TP", "\\fI%s\\fR" % roff(a["spec"]), roff(a["text"])]
    status = [p for p in notes if p.lower().startswith("exit status:")]
    others = [p for p in notes if p not in status]
    if others:
        out.append(".SH NOTES")
        for p in others:
            out += [".PP", roff(p)]
    if status:
        out.append(".SH EXIT STATUS")
        body = status[0].split(":", 1)[1].strip().rstrip(".")
        for item in re.split(r";\s*(?=\d)", body):
            code, _, what = item.strip().partition(" ")
            out += [".TP", "\\fB%s\\fR" % roff(code), roff(what)]
    out += [".SH EXAMPLES"]
    for block in examples.strip().split("\n\n"):
        lines = block.splitlines()
        comment = [l.lstrip("# ").strip() for l in lines if l.startswith("#")]
        commands = [l for l in lines if not l.startswith("#")]
        out += [".PP", roff(" ".join(comment)), ".PP", ".RS", ".nf"]
        out += [roff(c) for c in commands]
        out += [".fi", ".RE"]
    out += [
        ".SH FILES",
        ".TP",
        ".I Quorvantelix.ini",
        "The settings file of the start\\-up directory (the current directory, or \\fB\\-\\-dir\\fR).",
        ".TP",
        ".I FILE.QuorvantelixBak",
        "The copy of a list file made before a save first replaces content it would not "
        "write back as it was.",
        ".SH SEE ALSO",
        ".BR quorvantelix (1)",
        "",
    ]
    return "\n".join(out)


def completion(options):
    words = [n for o in options for n in o["names"]]
    valued = [o for o in options if o["value"]]
    cases = []
    for o in valued:
        pattern = "|".join(n for n in o["names"])
        listed = choices(o["value"])
        if listed:
            action = 'COMPREPLY=($(compgen -W "%s" -- "$cur"))' % " ".join(listed)
        elif re.search(r"dir", o["value"] + " ".join(o["names"]), re.I):
            action = 'COMPREPLY=($(compgen -d -- "$cur"))'
        else:
            action = "COMPREPLY=()"
        cases.append("        %s)\n            %s\n            return\n            ;;" % (pattern, action))
    verdicts = next((choices(o["value"]) for o in options if "--print" in o["names"]), [])
    if "--print" in words and not verdicts:
        # The verdicts and levels --print takes, as its text names them.
        text = next(o["text"] for o in options if "--print" in o["names"])
        verdicts = [w for w in ("ok", "ng", "slow", "all", "transparent", "anonymous", "elite", "unknown")
                    if re.search(r"\b%s\b" % w, text)]
        cases = [c.replace('--print)\n            COMPREPLY=()',
                           '--print)\n            COMPREPLY=($(compgen -W "%s" -- "$cur"))' % " ".join(verdicts))
                 for c in cases]
    script = """# bash completion for quorvantelix-check (made from its --help text)
_quorvantelix_check()
{
    local cur prev
    cur="${COMP_WORDS[COMP_CWORD]}"
    prev="${COMP_WORDS[COMP_CWORD-1]}"
    # '=' breaks words: in --print=o the words are --print, = and o.
    if [[ "$cur" == "=" ]]; then
        cur=""
    elif [[ "$prev" == "=" && $COMP_CWORD -ge 2 ]]; then
        prev="${COMP_WORDS[COMP_CWORD-2]}"
    fi
    case "$prev" in
@CASES@
    esac
    if [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W "@WORDS@" -- "$cur"))
        return
    fi
    # List files, and - for standard input.
    COMPREPLY=($(compgen -f -- "$cur"))
}
complete -o filenames -F _quorvantelix_check quorvantelix-check
"""
    return script.replace("@CASES@", "\n".join(cases)).replace("@WORDS@", " ".join(words))


def main():
    checker, examples_path, man_path, completion_path = sys.argv[1:5]
    help_text = run(checker, "--help")
    version = run(checker, "--version").strip().splitlines()[0]
    usage, desc, options, arguments, notes = parse_help(help_text)
    if not options:
        sys.exit("checker-docs: no options found in the help text of " + checker)
    with open(examples_path, encoding="utf-8") as f:
        examples = f.read()
    with open(man_path, "w", encoding="utf-8") as f:
        f.write(manpage(version, usage, desc, options, arguments, notes, examples))
    with open(completion_path, "w", encoding="utf-8") as f:
        f.write(completion(options))


if __name__ == "__main__":
    main()
