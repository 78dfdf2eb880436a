"""Slide decks for the end-to-end tests and the benchmark: one slide per colour, each slide a
single full-page rectangle, so that the slide on screen can be told by its colour alone.

write_impress_deck writes a flat OpenDocument presentation (.fodp) that LibreOffice Impress opens
as it is; write_browser_deck writes an S5 deck (Debian's libjs-s5) for a browser in kiosk mode.
"""

import html
import os

# Far apart from each other, from black (a blanked screen), white and LibreOffice's grey.
COLOURS = ((200, 30, 30), (30, 160, 60), (40, 70, 200))

S5_FOLDER = "/usr/share/javascript/s5/default/ui/default"

FODP = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:automatic-styles>
  <style:page-layout style:name="layout"><style:page-layout-properties fo:margin-top="0cm"
   fo:margin-bottom="0cm" fo:margin-left="0cm" fo:margin-right="0cm" fo:page-width="28cm"
   fo:page-height="17.5cm" style:print-orientation="landscape"/></style:page-layout>
{styles}
 </office:automatic-styles>
 <office:master-styles>
  <style:master-page style:name="plain" style:page-layout-name="layout"/>
 </office:master-styles>
 <office:body><office:presentation>
{pages}
  <presentation:settings presentation:endless="false"/>
 </office:presentation></office:body>
</office:document>
"""

STYLE = ('  <style:style style:name="fill{n}" style:family="graphic"><style:graphic-properties'
         ' draw:fill="solid" draw:fill-color="{hex}" draw:stroke="none"/></style:style>')
PAGE = ('  <draw:page draw:name="Slide {n}" draw:master-page-name="plain"><draw:rect'
        ' draw:style-name="fill{n}" svg:x="0cm" svg:y="0cm" svg:width="28cm"'
        ' svg:height="17.5cm"/></draw:page>')

S5 = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Deck</title>
<meta name="defaultView" content="slideshow"><meta name="controlVis" content="hidden">
<link rel="stylesheet" href="file://{s5}/slides.css" type="text/css" media="projection"
 id="slideProj">
<link rel="stylesheet" href="file://{s5}/outline.css" type="text/css" media="screen"
 id="outlineStyle">
<script src="file://{s5}/slides.js"></script>
<style>
 html, body, .presentation, .slide {{ margin: 0; padding: 0; }}
 .slide {{ position: absolute; top: 0; left: 0; width: 100vw; height: 100vh; }}
 #header, #footer, .layout {{ display: none; }}
{rules}
</style></head>
<body><div class="layout"><div id="controls"></div><div id="currentSlide"></div></div>
<div class="presentation">
{slides}
</div></body></html>
"""


def hex_colour(colour):
    return "#%02x%02x%02x" % colour


def write_impress_deck(path, colours=COLOURS):
    styles = "\n".join(STYLE.format(n=n, hex=hex_colour(c)) for n, c in enumerate(colours, 1))
    pages = "\n".join(PAGE.format(n=n) for n in range(1, len(colours) + 1))
    with open(path, "w", encoding="utf-8") as file:
        file.write(FODP.format(styles=styles, pages=pages))
    return path


def write_browser_deck(path, colours=COLOURS):
    rules = "\n".join(f" #slide{n} {{ background: {hex_colour(c)}; }}"
                      for n, c in enumerate(colours))
    slides = "\n".join(f'<div class="slide"><h1>{html.escape(str(n + 1))}</h1></div>'
                       for n in range(len(colours)))
    with open(path, "w", encoding="utf-8") as file:
        file.write(S5.format(s5=S5_FOLDER, rules=rules, slides=slides))
    return path


def browser_deck_installed():
    return os.path.exists(os.path.join(S5_FOLDER, "slides.js"))
