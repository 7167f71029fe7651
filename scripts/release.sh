#!/usr/bin/env bash
# Builds the 32-bit and 64-bit modules and spi.exe and packs them for Windows
# users: build/release/ostrel-vanrik-VERSION-windows.zip, one folder
#
#   ostrel-vanrik-VERSION/
#     32bit/    ostrel.spi, vanrik.spi, spi.exe
#     64bit/    ostrel.sph, vanrik.sph, spi.exe
#     LICENSE.txt
#     readme.txt
#
# The two text files have CRLF line ends, for Notepad. VERSION is the one of
# project() in CMakeLists.txt, which the modules' version resource and
# spi --version carry too. tests/tools/release_zip_test.cpp checks the zip.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

version=$(sed -n 's/^project([^)]*VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
for preset in win32 win64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)" --target ostrel vanrik spi >/dev/null
done

name=ostrel-vanrik-$version
stage=build/release/$name
rm -rf "$stage" "build/release/$name-windows.zip"
mkdir -p "$stage/32bit" "$stage/64bit"
cp build/win32/ostrel.spi build/win32/vanrik.spi build/win32/spi.exe "$stage/32bit/"
cp build/win64/ostrel.sph build/win64/vanrik.sph build/win64/spi.exe "$stage/64bit/"
crlf() { sed 's/\r$//; s/$/\r/'; }
crlf <LICENSE >"$stage/LICENSE.txt"
crlf >"$stage/readme.txt" <<EOF
ostrel and vanrik $version
$(printf '%*s' $((15 + ${#version})) '' | tr ' ' '=')

Plug-ins for image viewers that speak the Susie plug-in interface, for the
picture and archive formats of one old game, and spi.exe, a command-line
program that uses them.


What is in this folder
----------------------

  32bit\\ostrel.spi   reads GRA pictures ("Dravo CG (.GRA)"), for 32-bit viewers
  32bit\\vanrik.spi   lists and extracts LOW archives ("Dravo CG Archive
                     (*.LOW)"), for 32-bit viewers
  32bit\\spi.exe      the command-line program, 32-bit; it uses the .spi
                     modules beside it
  64bit\\ostrel.sph   the same as ostrel.spi, for 64-bit viewers
  64bit\\vanrik.sph   the same as vanrik.spi, for 64-bit viewers
  64bit\\spi.exe      the command-line program, 64-bit; it uses the .sph
                     modules beside it
  LICENSE.txt        the licence (MIT)
  readme.txt         this file

Nothing needs installing: no file here needs any other file than those
beside it and the ones Windows brings.


Installing the plug-ins
-----------------------

A 32-bit viewer loads .spi modules, a 64-bit viewer .sph modules. Copy
ostrel.spi and vanrik.spi from 32bit (or ostrel.sph and vanrik.sph from 64bit)
into the viewer's plug-in folder: the folder that its settings name for
plug-ins, or else the folder of the viewer's program. Then restart the viewer.
GRA pictures then open like any other picture, and LOW archives open as the
viewer opens archives.

The modules keep no settings, write nothing but the files you extract, and
need no other files. To remove them, delete them from the plug-in folder.


spi.exe, the command-line program
---------------------------------

spi.exe loads the plug-ins of its own folder exactly as a viewer does, and
does everything through them. Keep it beside the modules (or name their
folder with --plugins FOLDER). Open a Command Prompt (cmd.exe) and change to
the folder of spi.exe, or give its full path:

  cd /d C:\\Tools\\ostrel-vanrik-$version\\64bit

Commands, with examples:

  spi.exe info title.gra game.low
      sizes of pictures, entry counts of archives

  spi.exe convert title.gra title.png
      an upright 8-bit palette PNG with the picture's exact palette

  spi.exe convert title.gra title.bmp
      the bitmap exactly as the plug-in delivered it

  spi.exe convert -o C:\\Pictures\\out *.gra
      many pictures at once, each named after its input (add --format bmp
      for BMP files)

  spi.exe list game.low
      position, size and name of each entry (add --json for JSON)

  spi.exe extract -o C:\\Games\\out game.low
      every entry; files that exist are kept unless --force (replace them)
      or --skip-existing (leave them) is given

  spi.exe extract -o C:\\Games\\out game.low TITLE.GRA
      just the entries named (names compare without regard to case)

  spi.exe extract --png -o C:\\Games\\out game.low
      pictures inside the archive become PNG files

  spi.exe encode picture.png picture.gra
      a palette PNG keeps its indices and palette; any other PNG is reduced
      to 256 colours (add --dither for error diffusion). The width must be
      a multiple of 4, and width x height a multiple of 32.

  spi.exe pack game.low TITLE.GRA NOTES.TXT
      a LOW archive of the files, each entry named after its file (at most
      16 characters, exactly one full stop)

  spi.exe plugins
      the plug-ins found, with the names they give themselves

  spi.exe --version

Names with spaces go in double quotes: spi.exe info "C:\\My Games\\title.gra".
"spi.exe COMMAND --help" tells more about each command. Each failure is one
line naming the file and what went wrong, and the exit code is then not 0.

Every command that writes keeps a file that exists (and says so) unless you
add --force to replace it or --skip-existing to skip it; so running
"spi.exe convert a.gra a.png" a second time needs --force. spi.exe never
writes over a file it reads, never writes a module (.spi, .sph, .dll, .exe)
into its own folder, and never writes outside the folder you give, whatever
names an archive holds.

Ctrl-C (or Ctrl-Break) stops any command cleanly with exit code 130, and
closing the window stops it too; neither leaves a partial file. Each file is
written under a temporary name and renamed only when it is complete.

File names are in the system's ANSI code page, as the plug-in interface
passes them.
EOF
(cd build/release && zip -q -r -X "$name-windows.zip" "$name")
echo "build/release/$name-windows.zip"
