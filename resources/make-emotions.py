#!/usr/bin/python3
"""Draws the emotion pictures resources/Emotions/0.gif ... 59.gif.

The pictures are the emoji of the Noto Color Emoji font (Debian package fonts-noto-color-emoji,
drawn with python3-pil), reduced to the 24 x 24 pixels of an emotion grid cell and matted on
white. Cell n of the grid (row * 10 + column) shows picture n. Run it again after changing the
list; the GIFs are committed so that building needs neither the font nor PIL.

    /usr/bin/python3 resources/make-emotions.py [output-folder]
"""
import pathlib
import sys

from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"
SIZE = 24
# The font's colour bitmaps exist at this one size.
FONT_SIZE = 109

# Ten to a row: smiling, affectionate and playful, neutral and doubtful, unwell and
# surprised, sad and upset, angry and the hand gestures.
EMOJI = [
    "\U0001F600", "\U0001F603", "\U0001F604", "\U0001F601", "\U0001F606",
    "\U0001F605", "\U0001F602", "\U0001F642", "\U0001F609", "\U0001F60A",
    "\U0001F607", "\U0001F60D", "\U0001F618", "\U0001F60B", "\U0001F61B",
    "\U0001F61C", "\U0001F61D", "\U0001F917", "\U0001F914", "\U0001F910",
    "\U0001F610", "\U0001F611", "\U0001F636", "\U0001F60F", "\U0001F612",
    "\U0001F644", "\U0001F62C", "\U0001F60C", "\U0001F614", "\U0001F62A",
    "\U0001F634", "\U0001F637", "\U0001F912", "\U0001F635", "\U0001F60E",
    "\U0001F913", "\U0001F615", "\U0001F61F", "\U0001F62E", "\U0001F632",
    "\U0001F633", "\U0001F622", "\U0001F62D", "\U0001F631", "\U0001F616",
    "\U0001F623", "\U0001F61E", "\U0001F613", "\U0001F629", "\U0001F62B",
    "\U0001F624", "\U0001F621", "\U0001F620", "\U0001F608", "\U0001F480",
    "\U0001F44D", "\U0001F44E", "\U0001F44F", "\U0001F64F", "\U0001F4AA",
]


def draw(font, text):
    canvas = Image.new("RGBA", (160, 160), (0, 0, 0, 0))
    ImageDraw.Draw(canvas).text((10, 10), text, font=font, embedded_color=True)
    glyph = canvas.crop(canvas.getbbox())
    side = max(glyph.size)
    square = Image.new("RGBA", (side, side), (0, 0, 0, 0))
    square.paste(glyph, ((side - glyph.width) // 2, (side - glyph.height) // 2))
    small = square.resize((SIZE, SIZE), Image.LANCZOS)
    # White matte; pixels that stay mostly clear become the GIF's transparent colour.
    matte = Image.new("RGBA", small.size, (255, 255, 255, 255))
    matte.alpha_composite(small)
    picture = matte.convert("RGB").quantize(colors=255, method=Image.MEDIANCUT, dither=Image.NONE)
    clear = 255
    picture.putpalette(picture.getpalette()[: 255 * 3] + [255, 255, 255])
    alpha = small.getchannel("A")
    pixels = picture.load()
    for y in range(SIZE):
        for x in range(SIZE):
            if alpha.getpixel((x, y)) < 96:
                pixels[x, y] = clear
    return picture, clear


def main():
    out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).parent / "Emotions"
    out.mkdir(parents=True, exist_ok=True)
    assert len(EMOJI) == 60
    font = ImageFont.truetype(FONT, FONT_SIZE)
    for n, text in enumerate(EMOJI):
        picture, clear = draw(font, text)
        picture.save(out / f"{n}.gif", transparency=clear, optimize=False)


if __name__ == "__main__":
    main()
