#!/usr/bin/env python3
"""Writes the demo market's answers and pictures from the one table below.

    python3 demo/tools/market.py

writes, under demo/service:
  app/listmarketapptype.rest.json       every market app (a category the market lacks)
  app/listmarketapptype.rest/<type>.json the apps of one category, by "typeId"
  app/searchkey.rest.json               the keyword search's hits (all six; the
                                        stand-in keeps those whose name holds the key)
  app/listmarketappdetail.rest/<id>.json an app's detail, by the "key" of the request
  images/market/<id>-icon.png           the app's icon
  images/market/<id>-shot<N>.png        its case screenshots (the page's carousel)
  images/market/<id>-product<N>.png     its product images (shown when it has no
                                        case screenshots)
The output is committed; run this again after changing the table. Pictures are
drawn here with nothing but the standard library, so that each app's look is
its own: its colour, its name in block letters and a screen of its own per
picture.
"""
import json
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SERVICE = os.path.join(HERE, "..", "service")

VENDOR = "Orvex Demo"

# id, name, category, colour, slogan, description (cards and page), detail,
# recommend code, screen kinds of the case screenshots, product image count.
APPS = [
    ("mk-planner", "Planner", "office", (0x3949AB), "Plan the week",
     "Shared week plans for teams: rooms, people and deadlines on one board.",
     "Plans **your** week: drag tasks onto days, see who is free and book a room.",
     "PLAN-2024", ["bars", "rows", "tiles"], 1),
    ("mk-minutes", "Minutes", "office", (0x00897B), "Meetings written up",
     "Agendas before, minutes after: every meeting written up and shared.",
     "Write the agenda, take the minutes, send the actions to whoever owns them.",
     "MIN-77", ["rows", "tiles"], 1),
    ("mk-expenses", "Expenses", "finance", (0xE65100), "Receipts in, money back",
     "Snap a receipt, file the claim and follow it until the money is back.",
     "Claims with their receipts, approved in two clicks and paid with the next run.",
     "EXP-10", ["bars", "tiles", "rows"], 1),
    ("mk-invoices", "Invoices", "finance", (0x6D4C41), "Bills out on time",
     "Invoices written from orders, sent on time and chased when late.",
     "From order to invoice to payment: reminders go out by themselves.",
     "INV-5", [], 2),
    ("mk-helpdesk", "Help Desk", "service", (0xC62828), "Tickets answered",
     "Every question a ticket: assigned, answered and closed.",
     "Tickets from mail and phone in one queue, with answers kept for next time.",
     "HELP-1", ["rows", "bars"], 1),
    ("mk-visitors", "Visitors", "service", (0x7B1FA2), "Guests signed in",
     "Guests signed in at the desk, badges printed, hosts told.",
     "Visitors register ahead, sign in at the desk and their host hears at once.",
     "VIS-3", [], 2),
]

# Block letters, 5 wide and 7 high.
FONT = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "I": ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "X": ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    "2": ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    "3": ["11110", "00001", "00001", "01110", "00001", "00001", "11110"],
    " ": ["00000"] * 7,
}


def rgb(colour):
    return ((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF)


def mix(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


WHITE = (255, 255, 255)


class Picture:
    def __init__(self, width, height, fill):
        self.width = width
        self.height = height
        self.rows = [bytearray(bytes(fill) * width) for _ in range(height)]

    def rect(self, x, y, w, h, colour):
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(self.width, x + w), min(self.height, y + h)
        if x1 <= x0 or y1 <= y0:
            return
        span = bytes(colour) * (x1 - x0)
        for row in self.rows[y0:y1]:
            row[x0 * 3:x1 * 3] = span

    def text(self, x, y, words, scale, colour):
        for char in words:
            for r, line in enumerate(FONT[char]):
                for c, bit in enumerate(line):
                    if bit == "1":
                        self.rect(x + c * scale, y + r * scale, scale, scale, colour)
            x += 6 * scale

    def png(self):
        raw = b"".join(b"\0" + bytes(row) for row in self.rows)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
                + chunk(b"IEND", b""))


def text_width(words, scale):
    return len(words) * 6 * scale - scale


def icon(name, colour):
    base = rgb(colour)
    picture = Picture(64, 64, WHITE)
    picture.rect(2, 2, 60, 60, base)
    picture.rect(2, 50, 60, 12, mix(base, (0, 0, 0), 0.25))
    picture.text((64 - text_width(name[0], 6)) // 2, 8, name[0], 6, WHITE)
    return picture


def screenshot(name, colour, kind, number):
    base = rgb(colour)
    pale = mix(base, WHITE, 0.85)
    light = mix(base, WHITE, 0.55)
    picture = Picture(640, 300, pale)
    # A window of the app: its title bar with the name and the picture's number.
    picture.rect(20, 20, 600, 260, WHITE)
    picture.rect(20, 20, 600, 36, base)
    title = name.upper()
    picture.text(32, 27, title, 3, WHITE)
    picture.text(620 - 12 - text_width(str(number), 3), 27, str(number), 3, WHITE)
    if kind == "bars":
        for i, h in enumerate([60, 120, 90, 170, 140, 200, 110]):
            picture.rect(60 + i * 76, 260 - h, 48, h, base if i % 2 == 0 else light)
        picture.rect(40, 262, 560, 2, mix(base, (0, 0, 0), 0.3))
    elif kind == "rows":
        for i in range(6):
            y = 72 + i * 34
            picture.rect(40, y, 24, 24, base)
            picture.rect(76, y + 4, 300 - (i * 37) % 140, 16, light)
            picture.rect(480, y + 4, 100, 16, pale)
    else:  # tiles
        for i in range(8):
            x = 44 + (i % 4) * 144
            y = 76 + (i // 4) * 100
            picture.rect(x, y, 120, 84, base if (i + i // 4) % 2 == 0 else light)
    return picture


def product(name, colour, number):
    base = rgb(colour)
    dark = mix(base, (0, 0, 0), 0.35)
    picture = Picture(800, 160, base)
    for i in range(5):
        picture.rect(0, 132 + i * 6, 800, 6, mix(base, dark, i / 4))
    title = name.upper()
    picture.text(40, 40, title, 8, WHITE)
    # Squares that differ per picture, at the right.
    for i in range(number + 1):
        picture.rect(760 - (i + 1) * 56, 44, 40, 40, mix(base, WHITE, 0.3 + 0.2 * i))
    return picture


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    mode = "wb" if isinstance(data, bytes) else "w"
    with open(path, mode) as out:
        out.write(data)


def envelope(records):
    return json.dumps({"flag": True, "errCode": 0, "errMsg": "", "extinfo": records}, indent=1) + "\n"


def main():
    pictures = "{{base}}/images/market/"
    records = []
    by_type = {}
    for (app_id, name, category, colour, slogan, description, detail, code, shots, products) in APPS:
        descriptor = "{{base}}/demo/market/%s/app.esc" % app_id
        record = {
            "id": app_id,
            "name": name,
            "isMarketApp": True,
            # The kind of app (web apps, as the descriptors are): the
            # store's category is the list's "typeId", not a field.
            "category": "LIGHT",
            "slogan": slogan,
            "description": description,
            "vendor": VENDOR,
            "version": "1",
            "icon": pictures + app_id + "-icon.png",
            "address": descriptor,
            "appesc": descriptor,
            "appURL": "{{base}}/demo/pages/%s.html" % app_id,
            "canTry": True,
            "canDirectTry": True,
            "recommend": 1,
        }
        records.append(record)
        by_type.setdefault(category, []).append(record)

        write(os.path.join(SERVICE, "images/market", app_id + "-icon.png"), icon(name, colour).png())
        shot_list = []
        for number, kind in enumerate(shots, 1):
            file = "%s-shot%d.png" % (app_id, number)
            write(os.path.join(SERVICE, "images/market", file), screenshot(name, colour, kind, number).png())
            shot_list.append(pictures + file)
        product_list = []
        for number in range(1, products + 1):
            file = "%s-product%d.png" % (app_id, number)
            write(os.path.join(SERVICE, "images/market", file), product(name, colour, number).png())
            product_list.append(pictures + file)
        # The detail is the answer's object itself, without the list envelope.
        detail_answer = {
            "id": app_id,
            "name": name,
            "isMarketApp": True,
            "slogan": slogan,
            "vendor": VENDOR,
            "detail": detail,
            "recommendCode": code,
            "address": descriptor,
            "caseScreenshotList": shot_list,
            "productImgList": product_list,
        }
        write(os.path.join(SERVICE, "app/listmarketappdetail.rest", app_id + ".json"),
              json.dumps(detail_answer, indent=1) + "\n")

    write(os.path.join(SERVICE, "app/listmarketapptype.rest.json"), envelope(records))
    for category, listed in by_type.items():
        write(os.path.join(SERVICE, "app/listmarketapptype.rest", category + ".json"), envelope(listed))
    write(os.path.join(SERVICE, "app/searchkey.rest.json"), envelope(records))


if __name__ == "__main__":
    main()
