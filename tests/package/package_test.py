#!/usr/bin/env python3
"""The Debian package, checked as a packager would: a Release build in its own folder, the .deb
made by CPack, its file list against the install manifest, lintian, the AppStream and desktop
validators, and the unpacked program's command line.

Usage: package_test.py <source dir> <work dir> <project version>

The work folder keeps its build between runs; everything else in it is made anew.
"""
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

SOURCE, WORK, VERSION = sys.argv[1:4]
BUILD = os.path.join(WORK, "build")
OUT = os.path.join(WORK, "out")
DESTDIR = os.path.join(WORK, "destdir")
ROOT = os.path.join(WORK, "root")
OTHER_PREFIX = os.path.join(WORK, "other-prefix")
SELF_PREFIX = os.path.join(WORK, "self-prefix")

ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
# What a desktop user and a packager look for; the file-list comparison covers the rest.
EXPECTED = [
    "usr/bin/vessaro",
    "usr/lib/vessaro/vessaro-keys",
    "usr/share/applications/vessaro.desktop",
    "usr/share/metainfo/org.example.vessaro.metainfo.xml",
    "usr/share/man/man1/vessaro.1.gz",
    "usr/share/doc/vessaro/copyright",
    "usr/share/doc/vessaro/changelog.gz",
    "usr/share/icons/hicolor/scalable/apps/vessaro.svg",
    "usr/share/icons/hicolor/symbolic/apps/vessaro-symbolic.svg",
    "usr/share/vessaro/app/scripts/launch.mjs",
    "usr/share/vessaro/help/permissions.html",
    "usr/share/vessaro/MenuBarIcon.svg",
    "usr/share/vessaro/node/bin/node",
] + [f"usr/share/icons/hicolor/{s}x{s}/apps/vessaro.png" for s in ICON_SIZES]

failures = []


def fail(message):
    print("FAIL:", message, flush=True)
    failures.append(message)


def run(*command, env=None, check=True, cwd=None):
    print("+", " ".join(command), flush=True)
    result = subprocess.run(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            errors="replace", timeout=1800)
    if check and result.returncode != 0:
        print(result.stdout)
        sys.exit(f"{command[0]} failed with status {result.returncode}")
    return result


def tree(folder):
    """Every file and link under folder, relative to it (folders themselves are left out)."""
    found = set()
    for parent, folders, files in os.walk(folder):
        for name in files + [f for f in folders if os.path.islink(os.path.join(parent, f))]:
            found.add(os.path.relpath(os.path.join(parent, name), folder))
    return found


def compare(what, got, want):
    if got != want:
        fail(f"{what}: missing {sorted(want - got)}, extra {sorted(got - want)}")


def check_self_install_after_program_build():
    """A build of the program alone (as scripts/run.sh makes) installs for oneself at once, with
    every file in the manifest, and the README's uninstall by that manifest leaves nothing."""
    run("cmake", "--build", BUILD, "--parallel", "2", "--target", "vessaro")
    result = run("cmake", "--install", BUILD, "--prefix", SELF_PREFIX, "--strip", check=False)
    if result.returncode != 0:
        fail(f"the install after a build of the program alone failed:\n{result.stdout}")
        return
    manifest = os.path.join(BUILD, "install_manifest.txt")
    with open(manifest) as listing:
        listed = {os.path.relpath(line.rstrip("\n"), SELF_PREFIX) for line in listing if line.strip()}
    compare("files of the self-install against its manifest", tree(SELF_PREFIX), listed)
    expected = {path.removeprefix("usr/") for path in EXPECTED}
    compare("files a user expects in the self-install", expected & listed, expected)
    # The folders only Vessaro makes go too; shared ones (bin, the icon theme's) may stay.
    own_folders = [os.path.join(SELF_PREFIX, own) for own in ("lib/vessaro", "share/vessaro",
                                                            "share/doc/vessaro")]
    run("sh", "-c", 'manifest=$1; shift; xargs -d "\\n" rm -f -- < "$manifest" && '
        'find "$@" -depth -type d -empty -delete', "uninstall", manifest, *own_folders)
    left = sorted(tree(SELF_PREFIX)) + [os.path.relpath(own, SELF_PREFIX)
                                        for own in own_folders if os.path.exists(own)]
    if left:
        fail(f"the uninstall by the manifest left {left}")


def build_package():
    for folder in (OUT, DESTDIR, ROOT, OTHER_PREFIX, SELF_PREFIX):
        shutil.rmtree(folder, ignore_errors=True)
    # What the build draws and compresses, made anew as in a fresh build folder.
    shutil.rmtree(os.path.join(BUILD, "packaging", "generated"), ignore_errors=True)
    # The Release build shows no warning either: here every warning fails the build.
    run("cmake", "--preset", "package", "-B", BUILD, "-DVESSARO_WERROR=ON", cwd=SOURCE)
    check_self_install_after_program_build()
    run("cmake", "--build", BUILD, "--parallel", "2")
    run("cpack", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", OUT, "-G", "DEB")
    debs = [name for name in os.listdir(OUT) if name.endswith(".deb")]
    if len(debs) != 1:
        sys.exit(f"expected one .deb in {OUT}, found {debs}")
    return os.path.join(OUT, debs[0])


def check_manifest_against_package(deb):
    """The install writes only under DESTDIR and the prefix, lists every file it writes, and the
    package holds exactly the same files."""
    run("cmake", "--install", BUILD, "--strip", env=dict(os.environ, DESTDIR=DESTDIR))
    with open(os.path.join(BUILD, "install_manifest.txt")) as manifest:
        listed = [line.rstrip("\n") for line in manifest if line.strip()]
    outside = [p for p in listed if not p.startswith("/usr/")]
    if outside:
        fail(f"the manifest lists files outside the prefix /usr: {outside}")
    listed = {p.lstrip("/") for p in listed}
    # Anything written but not listed is left behind by an uninstall that follows the manifest.
    compare("files written under DESTDIR against the install manifest", tree(DESTDIR), listed)

    contents = run("dpkg-deb", "--contents", deb).stdout.splitlines()
    packaged = set()
    for line in contents:
        mode, path = line.split()[0], line.split(None, 5)[5].split(" -> ")[0]
        if not mode.startswith("d"):
            packaged.add(os.path.normpath(path))
    compare("files in the package against the install manifest", packaged, listed)
    compare("files a user expects in the package", set(EXPECTED) & packaged, set(EXPECTED))


def check_control(deb):
    fields = {}
    for name in ("Package", "Version", "Section", "Maintainer", "Depends", "Description"):
        fields[name] = run("dpkg-deb", "--field", deb, name).stdout.strip()
    for name, want in (("Package", "vessaro"), ("Version", VERSION)):
        if fields[name] != want:
            fail(f"control field {name} is {fields[name]!r}, not {want!r}")
    depends = [d.strip().split()[0] for d in fields["Depends"].split(",")]
    # The key sender's libraries come from its own links, as for the program.
    for needed in ("nodejs", "libqt6widgets6", "libc6", "libevdev2", "libxtst6"):
        if needed not in depends:
            fail(f"Depends lacks {needed}: {fields['Depends']}")
    recommends = run("dpkg-deb", "--field", deb, "Recommends").stdout
    if "qrencode" not in [r.strip().split()[0] for r in recommends.split(",") if r.strip()]:
        fail(f"Recommends lacks qrencode, which draws the pairing QR code: {recommends!r}")
    if len(fields["Description"].splitlines()) < 2:
        fail(f"no long description: {fields['Description']!r}")
    if not fields["Section"] or "@" not in fields["Maintainer"]:
        fail(f"section or maintainer missing: {fields}")


def check_validators(deb):
    lint = run("lintian", "--fail-on", "error,warning", "--display-info", "--pedantic", deb,
               check=False)
    print(lint.stdout, flush=True)
    if lint.returncode != 0:
        fail("lintian reported errors or warnings (above)")
    run("dpkg-deb", "-x", deb, ROOT)
    for command in (
        ["appstreamcli", "validate", "--no-net", "--pedantic",
         os.path.join(ROOT, "usr/share/metainfo/org.example.vessaro.metainfo.xml")],
        ["desktop-file-validate", os.path.join(ROOT, "usr/share/applications/vessaro.desktop")],
    ):
        result = run(*command, check=False)
        if result.returncode != 0:
            fail(f"{command[0]}: {result.stdout}")
    link = os.path.join(ROOT, "usr/share/vessaro/node/bin/node")
    if os.path.islink(link) and os.readlink(link) != "../../../../bin/node":
        fail(f"the node link in the package leads to {os.readlink(link)}, not /usr/bin/node")


def check_unpacked_program():
    """--version and --help work without a display and start nothing."""
    program = os.path.join(ROOT, "usr/bin/vessaro")
    with tempfile.TemporaryDirectory() as home:
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")
               and not k.startswith("XDG_")}
        env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_RUNTIME_DIR=os.path.join(home, "run"))
        os.mkdir(env["XDG_RUNTIME_DIR"], 0o700)
        for option, wants in (("--version", [VERSION]), ("--help", ["--version", "--quit"])):
            result = run(program, option, env=env, check=False)
            if result.returncode != 0 or not all(w in result.stdout for w in wants):
                fail(f"vessaro {option} exited {result.returncode} without {wants}: "
                     f"{result.stdout!r}")
            if option == "--help":
                check_manual_names(re.findall(r"(?<![\w-])--[a-z][a-z-]*", result.stdout))
        if os.path.exists(os.path.join(env["XDG_DATA_HOME"], "Vessaro")):
            fail("vessaro --version or --help created the data folder")
        check_unpacked_key_sender(env)


def check_unpacked_key_sender(env):
    """The key sender runs from the package: without a display it says why it cannot press keys,
    answers a command with that reason and ends at the end of its input."""
    sender = os.path.join(ROOT, "usr/lib/vessaro/vessaro-keys")
    result = subprocess.run([sender], env=env, input="next\n", stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, timeout=30)
    lines = result.stdout.splitlines()
    if (result.returncode != 0 or len(lines) != 2 or not lines[0].startswith("unavailable ")
            or lines[1] != "error " + lines[0].removeprefix("unavailable ")):
        fail(f"vessaro-keys without a display exited {result.returncode}: {result.stdout!r}")


def check_manual_names(options):
    """The manual page describes every option that --help lists."""
    with gzip.open(os.path.join(ROOT, "usr/share/man/man1/vessaro.1.gz"), "rt") as page:
        text = page.read().replace("\\-", "-")
    missing = sorted({o for o in options if f".B {o}" not in text})
    if not options or missing:
        fail(f"the manual page lacks options of --help: {missing or 'none listed'}")


def check_other_prefix():
    """An install under a prefix chosen at install time names that prefix in the desktop entry,
    and links node by its absolute path from outside /usr."""
    run("cmake", "--install", BUILD, "--prefix", OTHER_PREFIX)
    with open(os.path.join(OTHER_PREFIX, "share/applications/vessaro.desktop")) as entry:
        text = entry.read()
    if f'Exec="{OTHER_PREFIX}/bin/vessaro"' not in text:
        fail(f"the desktop entry does not start {OTHER_PREFIX}/bin/vessaro:\n{text}")
    link = os.readlink(os.path.join(OTHER_PREFIX, "share/vessaro/node/bin/node"))
    if link != "/usr/bin/node":
        fail(f"the node link under another prefix leads to {link}, not /usr/bin/node")


def main():
    deb = build_package()
    check_manifest_against_package(deb)
    check_control(deb)
    check_validators(deb)
    check_unpacked_program()
    check_other_prefix()
    if failures:
        sys.exit(f"{len(failures)} check(s) failed")
    print("the package is sound:", deb)


if __name__ == "__main__":
    main()
