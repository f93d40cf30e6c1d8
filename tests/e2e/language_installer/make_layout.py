#!/usr/bin/env python3
"""make_layout.py <shipped mainWnd.xml> <out mainWnd.xml>

The shipped main window with a language row on the welcome page: the label
"lbLanguage" (text 12 of the language table) and the list "languageCombo"
with the 14 language codes in table order. The row takes its height from the
spacer above the logo, so every other control keeps its place.
"""
import sys
import xml.etree.ElementTree as ET

CODES = ["en-US", "zh-CN", "zh-TW", "id-ID", "tr-TR", "de-DE", "fr-FR",
         "es-ES", "pt-PT", "ja-JP", "ko-KR", "pl-PL", "nl-NL", "it-IT"]
ROW_HEIGHT = 26
GAP_ABOVE = 10


def language_row():
    row = ET.Element("HorizontalLayout", height=str(ROW_HEIGHT))
    ET.SubElement(row, "Control")
    ET.SubElement(row, "Label", name="lbLanguage", text="%[12]", font="0",
                  textcolor="#FF606178", align="right")
    ET.SubElement(row, "Control", width="8")
    combo = ET.SubElement(row, "Combo", name="languageCombo", width="100",
                          font="0", textcolor="#FF282A43", textpadding="8,0,8,0",
                          bkcolor="#FFFFFFFF", bordersize="1", bordercolor="#FFC9D0DE")
    for code in CODES:
        ET.SubElement(combo, "ListLabelElement", text=code)
    ET.SubElement(row, "Control", width="20")
    return row


def main(source, target):
    tree = ET.parse(source)
    tabs = tree.getroot().find(".//TabLayout[@name='mainTabLt']")
    if tabs is None or len(tabs) == 0:
        sys.exit("make_layout.py: no welcome page in " + source)
    welcome = tabs[0]
    # The spacer right above the logo row.
    logo = next((i for i, child in enumerate(welcome) if child.tag == "HorizontalLayout"), None)
    spacer = welcome[logo - 1] if logo else None
    need = GAP_ABOVE + ROW_HEIGHT
    if spacer is None or spacer.tag != "Control" or int(spacer.get("height", "0")) < need:
        sys.exit("make_layout.py: no spacer of %d pixels above the logo in %s" % (need, source))
    rest = int(spacer.get("height")) - need
    spacer.set("height", str(GAP_ABOVE))
    welcome.insert(logo, language_row())
    welcome.insert(logo + 1, ET.Element("Control", height=str(rest)))
    ET.indent(tree, space="  ")
    tree.write(target, encoding="utf-8", xml_declaration=True)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
