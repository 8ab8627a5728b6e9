#!/usr/bin/env python3
"""Hostile-file runner: mutated game and player files through the game.

Makes mutated copies of the demo's description files (mission, tables,
campaign and mission tree, menu texts) and of player files (pilot list,
statistics, pilot settings, control file, fly and global settings), puts
each into a copy of the built game folder (a loose file in "Media" stands
before the package; player files go to "Storage"), runs the release
`gamerun` headless on it with a timeout, and sorts the outcomes:

  crash         ended by a signal, or a sanitizer report
  hang          the timeout passed
  stuck         a script waited for a page that never came
  error-line    an error naming the file, with a line where it is text
  error-file    an error naming the file, no line
  error-other   an error naming another file or none
  accepted      no error at all

and for player files whether their data survived ("lost": neither the
bytes given nor an aside copy of them are left, or another player file
changed although the run used it only for reading).

Flight files run `--frames 30` with "SkipMenu"; front-end and player files
run a script from the start menu through the campaign page and briefing
into the flight. The pilot list also runs as a damaged list (missing,
empty, cut at a line, a line damaged) under which the player makes a new
pilot, at two starts one after the other: no listed or unlisted pilot's
files may be lost. Pictures (the HUD's and the start menu's), the
textures a flight draws (BMP and DDS also cut to half), the mission's
message sounds, the bonus models and the menu's music are cut short; a
name the mission gives (an object, a message) is misspelt; an effect file
starts with a UTF-8 byte-order mark. The same seed makes the same cases.

  scripts/hostile_files.py --build build --count 300 --jobs 3 --out /tmp/hostile

writes a table per kind of file and outcome, and each case that is not
"accepted" or "error-line" with its file, mutation and messages, to
summary.txt and cases.json in --out; then every accepted case with what
it changed ("no change", "comments", "text", "values" with the key and
the old and new value, "other"), to be sorted into harmless and harmful.
A menu case that does not reach the briefing runs again making a new
campaign first (a pilot without saves); when that goes through, the case
counts by its second run. --keep keeps every case's folder.
"""
import argparse
import collections
import concurrent.futures
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEMO = os.path.join(ROOT, "data", "demo")
PLAYER_SEEDS = os.path.join(ROOT, "tests", "data", "game", "frontend", "player_files")

FLY_SETTINGS = b"difficulty 1\r\nname demo1\r\nuserAircraft demo_fighter\r\nuserWeapon 1"
GLOBAL_MENU = (b"Brak {\r\n  Audio { SamplesPerSec 22050 }\r\n"
               b"  Video { AntiAliasing 0 FullscreenMode 1024 768 32 TextureCompression 0 }\r\n}\r\n"
               b"Episode { Difficulty 1 Sensitivity 0.5 }\r\n"
               b"Program { ShowIntro false }\r\n"
               b"Terra { RoadFadeStartWidthMul 1 RoadFadeEndWidthMul 2 }\r\n")
GLOBAL_FLIGHT = b"Program { ShowIntro false SkipMenu true }\r\n"

MENU_SCRIPT = """waitfor page_main
click page_main pilot
waitfor page_pilot
select page_pilot pilots 0
click page_pilot play
waitfor page_main
click page_main campaign
waitfor page_campaign
click page_campaign next
waitfor page_brief
click page_brief next
waitfor page_craft
click page_craft start
wait 30
"""

# A pilot without saves (a listed pilot whose statistics file is missing)
# has an empty campaign list and "next" disabled: the player makes a
# campaign with "new" first. A menu case stuck before the briefing runs
# again with this script; when it goes through, the game let the player on.
NEW_CAMPAIGN_SCRIPT = MENU_SCRIPT.replace("click page_campaign next\n",
                                          "click page_campaign new\nwaitfor popup_campaign_edit\n"
                                          "click popup_campaign_edit ok\nwait 2\nclick page_campaign next\n")

# Making a new pilot from the pilot page, then playing him; a "newpilot"
# case runs it at two starts on the same folder.
NEW_PILOT_SCRIPT = """waitfor page_main
click page_main pilot
waitfor page_pilot
click page_pilot new
waitfor popup_pilot_edit
click popup_pilot_edit ok
wait 2
click page_pilot play
waitfor page_main
wait 2
"""

HUD_PICTURES = ["ui/game/%s.psd" % name for name in
                ("target", "gunaim", "planes", "recovering", "black", "gameinterface", "cur_target", "widescreen",
                 "popup_break")]
MENU_PICTURES = ["ui/start_menu.psd"] + ["ui/startmenu/%s.psd" % name for name in
                                         ("background", "page_main", "page_pilot", "page_campaign", "page_brief",
                                          "page_craft", "popup_pilot_edit", "popup_quit", "options")]
TEXTURES = ["fx/%s" % name for name in
            ("GunTrail.bmp", "FlakTrail.bmp", "FLAMPUFF.TGA", "SMOKETRAIL.TGA", "SMOKPUFFBLACK.TGA",
             "SMOKPUFFWHITE.TGA", "crater.tga", "fire.dds", "fire2.dds", "flame0.tga", "flame1.tga", "kom.TGA",
             "shockwave.TGA", "smokPuffShaded.tga", "swirl.tga", "water.TGA", "watercircle.TGA")] + \
           ["Sky/%s" % name for name in ("MOON.TGA", "clouds_above.tga", "clouds_below.tga", "metaballs.tga",
                                         "raindrop.tga", "sunflare1.tga")] + \
           ["textures/%s" % name for name in ("airplaneshadow1.tga", "airplaneshadow2.tga", "flare.tga",
                                              "normFade.tga", "terra/grass.tga", "terra/road.tga")] + \
           ["particles/puff.tga", "terra/waterNMap.dds"]
# Folders of the built game whose files (by their ending) are drawn from.
MESSAGE_SOUNDS = ("Sounds/messages", ".wav")
FLIGHT_MUSIC = ("Sounds/music", ".wav")
BONUS_MODELS = ("Models/bonuses", ".scn")
MENU_MUSIC = ("Sounds/menu", ".wav")
EFFECTS = ["Shaders/default.fx", "Shaders/disc.fx", "Shaders/ui.fx", "particles/fire.fx", "particles/particle.fx",
           "particles/burn.fx", "sky/sky.fx", "sky/cldFlat.fx", "sky/raindrop.fx", "sky/cldPart.fx",
           "terra/shaders/water.fx", "terra/shaders/smoke.fx", "terra/shaders/trees.fx"]
# Kinds whose files are binary: cut short, and read from the built game.
BINARY_KINDS = ("picture", "texture", "sound", "model")

# The names a mission gives to other things: an object, a pilot, a node of
# the airfield, a message. Group 1 is the name.
# Names a mission gives: every quoted name in a formula but a message or a
# title (shown as written when it is no key), and the task and field words.
MISSION_NAMES = re.compile(rb'(?:\b(?:destroy|guard)\s+|airdromepos\s+\w+\s+|(?<![\w-])"(?=[A-Za-z_]))'
                           rb'([A-Za-z_][A-Za-z0-9_]*)')
SHOWN_TEXT = re.compile(rb'(?:send-message\s+\d+|set-title)\s+"$')

# (kind, path, where, run): where is "media" (a loose copy before the
# package) or "storage"; run is "flight" (SkipMenu, 30 frames), "menu" or
# "newpilot". A list of paths is drawn from per case.
TARGETS = [
    ("mission", "scenario/missions/demo1.txt", "media", "flight"),
    ("mission", "scenario/missions/weaponLimits.txt", "media", "flight"),
    ("table", "scenario/vehicles.txt", "media", "flight"),
    ("table", "scenario/equipment.txt", "media", "flight"),
    ("table", "scenario/objdesc.txt", "media", "flight"),
    ("table", "scenario/aircrafts.txt", "media", "flight"),
    ("table", "scenario/scoresDesc.txt", "media", "flight"),
    ("table", "scenario/maneuvers.txt", "media", "flight"),
    ("table", "scenario/preanimated.txt", "media", "flight"),
    ("table", "scenario/Roads/roadsdesc_map1.txt", "media", "flight"),
    ("table", "terra/Roads/roads_map1.txt", "media", "flight"),
    ("table", "terra/Objects/obj_map1.txt", "media", "flight"),
    ("table", "terra/mapsizes.txt", "media", "flight"),
    ("table", "terra/surfaces.txt", "media", "flight"),
    ("table", "terra/smokes.txt", "media", "flight"),
    ("table", "sounds/sounds.txt", "media", "flight"),
    ("table", "locale/MisStrings.txt", "media", "flight"),
    ("table", "locale/gameui.txt", "media", "flight"),
    ("campaign", "scenario/campaign.txt", "media", "menu"),
    ("campaign", "scenario/missions/missionTree.txt", "media", "menu"),
    ("campaign", "locale/Missions2.txt", "media", "menu"),
    ("campaign", "locale/Assets.txt", "media", "menu"),
    ("control", "control0.txt", "storage", "flight"),
    ("control", "control0.txt", "storage", "menu"),
    ("settings", "fly_Settings.txt", "storage", "flight"),
    ("settings", "global.txt", "storage", "menu"),
    ("settings", "pilot0.txt", "storage", "menu"),
    ("player", "pilots.txt", "storage", "menu"),
    ("player", "stats0.txt", "storage", "menu"),
    ("player", "stats1.txt", "storage", "menu"),
    ("list", "pilots.txt", "storage", "newpilot"),
    ("list", "pilots.txt", "storage", "newpilot"),
    ("picture", HUD_PICTURES, "media", "flight"),
    ("picture", MENU_PICTURES, "media", "menu"),
    ("texture", TEXTURES, "media", "flight"),
    ("sound", MESSAGE_SOUNDS, "media", "flight"),
    ("sound", FLIGHT_MUSIC, "media", "flight"),
    ("model", BONUS_MODELS, "media", "flight"),
    ("sound", MENU_MUSIC, "media", "menu"),
    ("name", "scenario/missions/demo1.txt", "media", "flight"),
    ("effect", EFFECTS, "media", "flight"),
]

# Files a flight reads only later: the frames it runs for them (the cut
# scene of the demo starts at 20 s).
LATE_FILES = {"scenario/preanimated.txt": 1100}

PLAYER_FILES = ["pilots.txt", "stats0.txt", "stats1.txt", "pilot0.txt", "control0.txt", "pilot1.txt",
                "control1.txt"]

HUGE = [b"2147483648", b"-2147483649", b"99999999999999999999", b"-1", b"-100000", b"1e39", b"nan", b"0x7fffffff",
        b"4294967296", b"1e-45"]

# Integers written in exponent form (or with a fraction) where an integer is read.
NOT_WHOLE = [b"3.4e38", b"-1e30", b"1e3", b"2e0", b"1.5"]

NUMBER = re.compile(rb"-?\d+(?:\.\d+)?")
INTEGER = re.compile(rb"(?<![\w.])-?\d+(?![\w.])")
WORD = re.compile(rb"[A-Za-z_][A-Za-z0-9_]*")


GAME_MEDIA = []


def seed_text(path, where, kind=""):
    if kind in BINARY_KINDS:
        with open(os.path.join(GAME_MEDIA[0], path), "rb") as f:
            return f.read()
    if where == "media":
        with open(os.path.join(DEMO, path), "rb") as f:
            return f.read()
    return STORAGE_SEEDS[path]


def split_lines(text):
    return text.splitlines(keepends=True)


def mutate(text, rng):
    """One mutation of text: (its name, the new bytes)."""
    kinds = ["flip", "flip2", "truncate", "delete-line", "duplicate-line", "swap-numbers", "huge-number",
             "delete-word", "stray-brace", "empty", "swap-lines", "not-whole"]
    weights = [14, 6, 10, 14, 5, 8, 18, 12, 5, 2, 6, 10]
    kind = rng.choices(kinds, weights)[0]
    data = bytearray(text)
    if not data:
        return "empty", b""
    if kind in ("flip", "flip2"):
        spots = []
        for _ in range(1 if kind == "flip" else 2):
            at = rng.randrange(len(data))
            if rng.random() < 0.5:
                data[at] ^= 1 << rng.randrange(8)
            else:
                data[at] = rng.randrange(256)
            spots.append(at)
        return "%s@%s" % (kind, ",".join(map(str, spots))), bytes(data)
    if kind == "truncate":
        at = rng.randrange(len(data))
        return "truncate@%d" % at, bytes(data[:at])
    lines = split_lines(text)
    if kind == "delete-line" and lines:
        at = rng.randrange(len(lines))
        return "delete-line@%d" % (at + 1), b"".join(lines[:at] + lines[at + 1:])
    if kind == "duplicate-line" and lines:
        at = rng.randrange(len(lines))
        return "duplicate-line@%d" % (at + 1), b"".join(lines[:at + 1] + lines[at:])
    if kind == "swap-lines" and len(lines) > 1:
        a, b = rng.sample(range(len(lines)), 2)
        lines[a], lines[b] = lines[b], lines[a]
        return "swap-lines@%d,%d" % (a + 1, b + 1), b"".join(lines)
    numbers = list(NUMBER.finditer(text))
    if kind == "swap-numbers" and len(numbers) > 1:
        a, b = sorted(rng.sample(numbers, 2), key=lambda m: m.start())
        out = text[:a.start()] + b.group() + text[a.end():b.start()] + a.group() + text[b.end():]
        return "swap-numbers@%d,%d" % (a.start(), b.start()), out
    if kind == "huge-number" and numbers:
        m = rng.choice(numbers)
        value = rng.choice(HUGE)
        return "huge-number@%d=%s" % (m.start(), value.decode()), text[:m.start()] + value + text[m.end():]
    integers = list(INTEGER.finditer(text))
    if kind == "not-whole" and integers:
        m = rng.choice(integers)
        value = rng.choice(NOT_WHOLE)
        return "not-whole@%d=%s" % (m.start(), value.decode()), text[:m.start()] + value + text[m.end():]
    words = list(WORD.finditer(text))
    if kind == "delete-word" and words:
        m = rng.choice(words)
        return "delete-word@%d=%s" % (m.start(), m.group().decode(errors="replace")), text[:m.start()] + text[m.end():]
    if kind == "stray-brace":
        at = rng.randrange(len(data) + 1)
        brace = rng.choice([b"{", b"}"])
        return "stray-brace@%d=%s" % (at, brace.decode()), text[:at] + brace + text[at:]
    if kind == "empty":
        return "empty", b""
    at = rng.randrange(len(data))
    data[at] ^= 0x20
    return "flip@%d" % at, bytes(data)


def cut_short(data, rng):
    """A binary file cut short: often within its header or at its half,
    else anywhere."""
    size = rng.choice([0, 1, 8, 26, 54, 128, len(data) // 2, None, None, None])
    if size is None or size >= len(data):
        size = rng.randrange(len(data)) if data else 0
    return "cut@%d" % size, bytes(data[:size])


def misspell_name(text, rng):
    """A name the mission gives (an object, a pilot, an animation, a
    field), spelt as nothing in the game is named."""
    names = [m for m in MISSION_NAMES.finditer(text)
             if text[m.end(1):m.end(1) + 1] != b'"' or not SHOWN_TEXT.search(text[max(0, m.start(1) - 40):m.start(1)])]
    if not names:
        return "no name", text
    m = rng.choice(names)
    line = text.count(b"\n", 0, m.start(1)) + 1
    return "name@%d=%s" % (line, m.group(1).decode()), text[:m.start(1)] + b"nothere" + text[m.end(1):]


def paths_of(path):
    """The files a target draws from: a list as given, or the files of a
    built game's folder with the given ending."""
    if isinstance(path, list):
        return path
    if isinstance(path, tuple):
        folder, ending = path
        return sorted("%s/%s" % (folder, name) for name in os.listdir(os.path.join(GAME_MEDIA[0], folder))
                      if name.lower().endswith(ending))
    return [path]


def damage_list(text, rng):
    """A pilot list as a crash or a disk leaves it: missing (None), empty,
    cut at a line boundary, or one line damaged."""
    lines = split_lines(text)
    kind = rng.choice(["missing", "empty", "cut-at-line", "cut-at-line", "damaged-line", "damaged-line"])
    if kind == "missing":
        return "missing", None
    if kind == "empty":
        return "empty", b""
    if kind == "cut-at-line":
        at = rng.randrange(1, len(lines))
        return "cut-at-line@%d" % at, b"".join(lines[:at])
    at = rng.randrange(len(lines))
    line = bytearray(lines[at])
    spot = rng.randrange(max(1, len(line.rstrip(b"\r\n"))))
    line[spot] = rng.choice(b"x\"{}-")
    lines[at] = bytes(line)
    return "damaged-line@%d" % (at + 1), b"".join(lines)


def real_dir(media_root, built_media, relative_dir):
    """Makes media_root/relative_dir a real folder, each step down holding
    links to the built folder's entries, so that a file can be put there
    without touching the built game."""
    here, built = media_root, built_media
    for part in [p for p in relative_dir.split("/") if p]:
        target = os.path.join(here, part)
        built = os.path.join(built, part)
        if os.path.islink(target):
            os.unlink(target)
        if not os.path.isdir(target):
            os.makedirs(target)
            if os.path.isdir(built):
                for name in os.listdir(built):
                    os.symlink(os.path.join(built, name), os.path.join(target, name))
        here = target


def make_game(folder, game, storage, media_files):
    os.makedirs(os.path.join(folder, "Storage"))
    for name in os.listdir(game):
        if name.startswith("data") and name.endswith(".bpk"):
            os.symlink(os.path.join(game, name), os.path.join(folder, name))
    media = os.path.join(folder, "Media")
    os.makedirs(media)
    built_media = os.path.join(game, "Media")
    for name in os.listdir(built_media):
        os.symlink(os.path.join(built_media, name), os.path.join(media, name))
    for relative, data in media_files.items():
        real_dir(media, built_media, os.path.dirname(relative))
        path = os.path.join(media, relative)
        if os.path.islink(path):
            os.unlink(path)
        with open(path, "wb") as f:
            f.write(data)
    for name, data in storage.items():
        if data is None:
            continue
        with open(os.path.join(folder, "Storage", name), "wb") as f:
            f.write(data)


def storage_for(run):
    files = {name: STORAGE_SEEDS[name] for name in PLAYER_FILES}
    files["global.txt"] = GLOBAL_FLIGHT if run == "flight" else GLOBAL_MENU
    files["fly_Settings.txt"] = FLY_SETTINGS
    return files


def run_case(args, case):
    result = run_case_with(args, case, MENU_SCRIPT)
    if result["outcome"] == "stuck" and "waitfor page_brief" in result["err"]:
        again = run_case_with(args, case, NEW_CAMPAIGN_SCRIPT)
        if again["outcome"] != "stuck":
            again["note"] = "no campaign to play: a new one was made"
            return again
    return result


def run_case_with(args, case, menu_script):
    kind, path, where, run = case["kind"], case["path"], case["where"], case["run"]
    folder = tempfile.mkdtemp(prefix="hostile-", dir=args.work)
    game = os.path.join(folder, "game")
    storage = storage_for(run)
    media = {}
    if where == "storage":
        storage[path] = case["data"]
    else:
        media[path] = case["data"]
    make_game(game, args.game, storage, media)
    command = [args.gamerun, game]
    if run == "flight":
        command += ["--frames", str(LATE_FILES.get(path, 30))]
    else:
        script = os.path.join(folder, "script.txt")
        with open(script, "w") as f:
            f.write(NEW_PILOT_SCRIPT if run == "newpilot" else menu_script)
        command += ["--script", script, "--out-dir", folder]
    # A data home of its own: the user's player files never choose the storage.
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", ALSOFT_DRIVERS="null",
               XDG_DATA_HOME=os.path.join(folder, "data_home"))
    result = {"status": None}
    out = err = ""
    # A new pilot is made at two starts, one after the other.
    for _ in range(2 if run == "newpilot" else 1):
        try:
            proc = subprocess.run(command, cwd=folder, env=env, capture_output=True, timeout=args.timeout)
            result["status"] = proc.returncode
            out += proc.stdout.decode(errors="replace")
            err += proc.stderr.decode(errors="replace")
        except subprocess.TimeoutExpired as e:
            result["status"] = "timeout"
            out += (e.stdout or b"").decode(errors="replace")
            err += (e.stderr or b"").decode(errors="replace")
        if result["status"] != 0:
            break
    log_path = os.path.join(game, "Storage", "errorlog.txt")
    log = open(log_path, "rb").read().decode(errors="replace") if os.path.exists(log_path) else ""
    result["err"] = err[-3000:]
    result["log"] = log[-3000:]
    result["out"] = out[-500:]
    result["outcome"] = sort_outcome(case, result["status"], err, log)
    if where == "storage" or run != "flight":
        result["lost"] = lost_player_data(case, result["outcome"], game, storage)
    if not args.keep:
        shutil.rmtree(folder, ignore_errors=True)
    else:
        result["folder"] = folder
    return result


def sort_outcome(case, status, err, log):
    text = err + "\n" + log
    if status == "timeout":
        return "hang"
    if isinstance(status, int) and status < 0 or "Sanitizer" in text or "runtime error:" in text:
        return "crash"
    if status == 0 and not log.strip():
        return "accepted"
    name = os.path.basename(case["path"]).lower()
    low = text.lower()
    if "script.txt" in err and "waitfor" in err and name not in log.lower():
        # The page never came, and nothing told the player why.
        return "stuck"
    if name in low:
        # The file's name with a line: "name", line N.
        if re.search(re.escape(name) + r"\"?,? line \d+", low):
            return "error-line"
        return "error-file"
    return "error-other"


def lost_player_data(case, outcome, game, given_storage):
    """A reason when player data was lost, else ""."""
    storage = os.path.join(game, "Storage")
    names = os.listdir(storage)
    reasons = []
    for name in PLAYER_FILES:
        given = given_storage.get(name)
        if given is None:
            continue
        path = os.path.join(storage, name)
        now = open(path, "rb").read() if os.path.exists(path) else None
        kept = now == given or any(
            other != name and other.startswith(name) and open(os.path.join(storage, other), "rb").read() == given
            for other in names)
        if kept:
            continue
        if name == case["path"] and outcome == "accepted":
            # Read whole and written back as read: the player's data.
            continue
        if now is not None and BASELINE_END.get(name) == now and name != case["path"]:
            # Rewritten as an untouched run rewrites it.
            continue
        if now is not None and (name != case["path"] or case["run"] == "newpilot") and \
                holds_as_much(name, given, now):
            # Another pilot played: his statistics move on, none is dropped.
            continue
        reasons.append(name + (" is gone" if now is None else " was rewritten and its bytes are kept nowhere"))
    return "; ".join(reasons)


def holds_as_much(name, before, after):
    """True when a rewritten statistics file keeps every save and every
    mission record of the one before it, or a rewritten pilot list every
    pilot of the one before it (the game may add to either)."""
    if name == "pilots.txt":
        pilots = lambda text: set(re.findall(rb'^(\d+ ".*)$', text.replace(b"\r", b""), re.M))
        return pilots(before) <= pilots(after)
    if not name.startswith("stats"):
        return False
    saves = lambda text: set(re.findall(rb'^"((?:[^"\\]|\\.)*)"', text, re.M))
    missions = lambda text: len(re.findall(rb"^\s*scores ", text, re.M))
    return saves(before) <= saves(after) and missions(before) <= missions(after)


STORAGE_SEEDS = {}
BASELINE_END = {}


TOKEN = re.compile(rb'"(?:[^"\\\r\n]|\\.)*"|//[^\r\n]*|[{}]|[^\s{}"]+|"')
NUMERIC = re.compile(rb"[-+]?(?:\d|\.\d)")


def tokens(text):
    """The data tokens of a structured text, with their line numbers;
    comments and blanks dropped."""
    out = []
    for m in TOKEN.finditer(text):
        if not m.group().startswith(b"//"):
            out.append((m.group(), text.count(b"\n", 0, m.start()) + 1))
    return out


def describe_change(seed, data):
    """What an accepted mutation changed, for sorting by hand: (class,
    detail). Classes: "no change", "comments" (comments and blanks only),
    "text" (quoted texts only), "values" (numbers only), "other"."""
    if data == seed:
        return "no change", ""
    before, after = tokens(seed), tokens(data)
    if [t for t, _ in before] == [t for t, _ in after]:
        return "comments", ""
    if len(before) == len(after):
        changed = [(i, a, b) for i, (a, b) in enumerate(zip(before, after)) if a[0] != b[0]]
        if all(a[0].startswith(b'"') and b[0].startswith(b'"') for _, a, b in changed):
            kind = "text"
        elif all(NUMERIC.match(a[0]) and NUMERIC.match(b[0]) for _, a, b in changed):
            kind = "values"
        else:
            kind = "other"
        details = []
        for i, a, b in changed[:3]:
            key = next((before[j][0] for j in range(i - 1, -1, -1) if not NUMERIC.match(before[j][0])
                        and before[j][0] not in (b"{", b"}")), b"")
            details.append("line %d %s: %s -> %s" % (a[1], key.decode(errors="replace")[:40],
                                                   a[0].decode(errors="replace")[:40],
                                                   b[0].decode(errors="replace")[:40]))
        return kind, "; ".join(details)
    gone = len(before) - len(after)
    first = next((i for i, (a, b) in enumerate(zip(before, after)) if a[0] != b[0]), min(len(before), len(after)))
    line = (before[first][1] if first < len(before) else after[first][1]) if before or after else 0
    return "other", "%d tokens %s from line %d" % (abs(gone), "fewer" if gone > 0 else "more", line)


def load_seeds(args):
    seeds = {}
    for name in ("pilots.txt", "stats0.txt", "pilot0.txt"):
        with open(os.path.join(PLAYER_SEEDS, name), "rb") as f:
            seeds[name] = f.read()
    # The menu's own video mode: a flight in another one makes the device anew.
    seeds["pilot0.txt"] = seeds["pilot0.txt"].replace(b"AntiAliasing 2", b"AntiAliasing 0").replace(
        b"FullScreenMode 800 600 16", b"FullScreenMode 1024 768 32")
    seeds["pilots.txt"] = b"0\r\n0 \"Ranger\" 1\r\n1 \"Second\" 2\r\n"
    seeds["stats1.txt"] = seeds["stats0.txt"].replace(b"\"Campaign\"", b"\"Second campaign\"")
    controls = b""
    for action in range(35):
        controls += b"%d -1 -1 -1\r\n" % (-1 if action % 3 else 256 + action)
    seeds["control0.txt"] = controls
    # The second pilot's own files: a new pilot must never take them.
    seeds["pilot1.txt"] = seeds["pilot0.txt"].replace(b"Difficulty 2", b"Difficulty 0")
    seeds["control1.txt"] = controls.replace(b"256 -1", b"257 -1", 1)
    seeds["fly_Settings.txt"] = FLY_SETTINGS
    seeds["global.txt"] = GLOBAL_MENU
    STORAGE_SEEDS.update(seeds)


def make_cases(args):
    rng = random.Random(args.seed)
    cases = []
    for i in range(args.count):
        kind, path, where, run = TARGETS[i % len(TARGETS)]
        path = rng.choice(paths_of(path))
        text = seed_text(path, where, kind)
        if kind in BINARY_KINDS:
            mutation, data = cut_short(text, rng)
        elif kind == "name":
            mutation, data = misspell_name(text, rng)
        elif kind == "effect":
            mutation, data = "byte-order-mark", b"\xef\xbb\xbf" + text
        elif kind == "list":
            mutation, data = damage_list(text, rng)
        else:
            mutation, data = mutate(text, rng)
        if data == text:
            mutation += " (no change)"
        cases.append({"id": i, "kind": kind, "path": path, "where": where, "run": run, "mutation": mutation,
                      "data": data})
    return cases


def baseline(args):
    """Each run kind over unmutated files must be accepted; the player
    files' end state of the menu run is what an untouched run leaves."""
    for run in ("flight", "menu"):
        case = {"kind": "baseline", "path": "global.txt", "where": "storage", "run": run,
                "data": GLOBAL_FLIGHT if run == "flight" else GLOBAL_MENU, "mutation": "none"}
        keep = args.keep
        args.keep = True
        result = run_case(args, case)
        args.keep = keep
        if result["outcome"] != "accepted":
            sys.exit("baseline %s run not accepted:\n%s\n%s" % (run, result["err"], result["log"]))
        storage = os.path.join(result["folder"], "game", "Storage")
        if run == "menu":
            for name in PLAYER_FILES:
                path = os.path.join(storage, name)
                if os.path.exists(path):
                    BASELINE_END[name] = open(path, "rb").read()
        if not keep:
            shutil.rmtree(result["folder"], ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--count", type=int, default=300)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--timeout", type=float, default=90)
    parser.add_argument("--out", default=os.path.join(tempfile.gettempdir(), "hostile-files"))
    parser.add_argument("--only", help="run only targets whose path holds this text")
    parser.add_argument("--ids", help="run only these case numbers (comma-separated)")
    parser.add_argument("--keep", action="store_true", help="keep every case's game folder")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    args.gamerun = os.path.join(args.build, "tools", "gamerun", "gamerun")
    args.game = os.path.join(args.build, "game")
    GAME_MEDIA.append(os.path.join(args.game, "Media"))
    os.makedirs(args.out, exist_ok=True)
    args.work = os.path.join(args.out, "work")
    os.makedirs(args.work, exist_ok=True)
    load_seeds(args)
    baseline(args)
    cases = make_cases(args)
    if args.only:
        cases = [c for c in cases if args.only in c["path"]]
    if args.ids:
        wanted = {int(i) for i in args.ids.split(",")}
        cases = [c for c in cases if c["id"] in wanted]
    files = os.path.join(args.out, "files")
    os.makedirs(files, exist_ok=True)
    for case in cases:
        # The mutated file of each case, to replay it by hand.
        if case["data"] is None:
            continue
        with open(os.path.join(files, "%d-%s" % (case["id"], os.path.basename(case["path"]))), "wb") as f:
            f.write(case["data"])
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        results = list(pool.map(lambda c: run_case(args, c), cases))
    counts = collections.defaultdict(collections.Counter)
    lost = 0
    report = []
    for case, result in zip(cases, results):
        case["outcome"] = result["outcome"]
        counts[case["kind"]][result["outcome"]] += 1
        if result.get("lost"):
            lost += 1
        entry = {k: v for k, v in case.items() if k != "data"}
        entry.update({k: v for k, v in result.items() if k not in ("outcome",)})
        entry["size"] = -1 if case["data"] is None else len(case["data"])
        report.append(entry)
    outcomes = ["crash", "hang", "stuck", "error-line", "error-file", "error-other", "accepted"]
    lines = ["%-9s " % "kind" + " ".join("%11s" % o for o in outcomes) + " %6s" % "total"]
    for kind in sorted(counts):
        c = counts[kind]
        lines.append("%-9s " % kind + " ".join("%11d" % c[o] for o in outcomes) + " %6d" % sum(c.values()))
    total = collections.Counter()
    for c in counts.values():
        total.update(c)
    lines.append("%-9s " % "all" + " ".join("%11d" % total[o] for o in outcomes) + " %6d" % sum(total.values()))
    lines.append("player data lost: %d" % lost)
    lines.append("crashes %d, hangs %d, stuck %d" % (total["crash"], total["hang"], total["stuck"]))
    lines.append("")
    for entry in report:
        if entry["outcome"] in ("error-line",) and not entry.get("lost"):
            continue
        message = (entry["err"].strip().splitlines() or [""])[-1][:300]
        lines.append("#%d %s %s %s [%s]%s: %s" % (entry["id"], entry["outcome"], entry["path"], entry["run"],
                                                 entry["mutation"], " LOST " + entry["lost"] if entry.get("lost")
                                                 else "", message))
    # The accepted cases by what changed, to sort into harmless and harmful.
    accepted = [(case, entry) for case, entry in zip(cases, report) if entry["outcome"] == "accepted"]
    classes = collections.Counter()
    described = []
    for case, entry in accepted:
        if case["kind"] in BINARY_KINDS or case["kind"] == "effect" or case["data"] is None:
            kind, detail = "other", case["mutation"]
        else:
            kind, detail = describe_change(seed_text(case["path"], case["where"]), case["data"])
        entry["change"] = kind
        entry["change_detail"] = detail
        classes[kind] += 1
        described.append("#%d %s %s [%s] %s%s%s" % (case["id"], case["path"], case["run"], case["mutation"], kind,
                                                  ": " + detail if detail else "",
                                                  " (" + entry["note"] + ")" if entry.get("note") else ""))
    lines.append("")
    lines.append("accepted, by what changed: " + ", ".join("%s %d" % (k, classes[k]) for k in
                                                           ("no change", "comments", "text", "values", "other")))
    lines.extend(described)
    summary = "\n".join(lines) + "\n"
    with open(os.path.join(args.out, "summary.txt"), "w") as f:
        f.write(summary)
    with open(os.path.join(args.out, "cases.json"), "w") as f:
        json.dump(report, f, indent=1)
    print(summary)
    bad = total["crash"] + total["hang"] + total["stuck"] + lost
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
