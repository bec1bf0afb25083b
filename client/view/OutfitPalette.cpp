// The outfit palette: 133 colours in 7 rows of 19, index = 19 x row + column. Column 0 of each row is a
// grey; the other 18 columns walk the hue circle at the row's value, chroma and minimum. Every channel
// is quantised to a whole 8-bit step, in single precision except where the hue is compared.
#include <client/view/Outfit.h>

namespace {

struct RowTone
{
    float value;
    float chroma;
    float minimum;
};

// Rows 0 to 6; any other row (a negative index) takes the full-chroma tone of row 4.
constexpr RowTone kRowTones[] = {
    {1.0f, 0.25f, 0.75f}, {0.75f, 0.1875f, 0.5625f}, {0.75f, 0.375f, 0.375f}, {0.75f, 0.50025f, 0.24975f},
    {1.0f, 1.0f, 0.0f},   {0.75f, 0.75f, 0.0f},       {0.5f, 0.5f, 0.0f},
};

float quantise(float x) { return static_cast<float>(static_cast<int>(x * 255.0f)) / 255.0f; }

Color hueColor(int column, const RowTone& tone)
{
    const float V = tone.value, K = tone.chroma, L = tone.minimum;
    const float hi = quantise(V);
    const float lo = quantise(L);

    const float h = static_cast<float>(static_cast<double>(column) / 18.0);
    const double hd = h;
    const float m = 6.0f * h;
    float r, g, b;
    if (hd < 1.0 / 6.0) {
        const float k6 = 6.0f * K;
        const float hk = h * k6;
        r = hi, g = quantise(hk + L), b = lo;
    } else if (hd < 1.0 / 3.0) {
        const float t = K * (m - 1.0f);
        r = quantise(V - t), g = hi, b = lo;
    } else if (h < 0.5f) {
        const float t = K * (m - 2.0f);
        r = lo, g = hi, b = quantise(t + L);
    } else if (hd < 2.0 / 3.0) {
        const float t = K * (m - 3.0f);
        r = lo, g = quantise(V - t), b = hi;
    } else if (hd < 5.0 / 6.0) {
        const float t = (m - 4.0f) * K;
        r = quantise(t + L), g = lo, b = hi;
    } else {
        const float t = K * (m - 5.0f);
        r = hi, g = lo, b = quantise(V - t);
    }
    return Color(r, g, b, 1.0f);
}

} // namespace

Color Outfit::paletteColor(int index)
{
    if (index > 132) return Color::white;

    const int row = index / 19;
    const int column = index - 19 * row;
    if (column == 0) {
        const float v = quantise(1.0f - (static_cast<float>(index) / 19.0f) / 7.0f);
        return Color(v, v, v, 1.0f);
    }
    return hueColor(column, row >= 0 && row < 7 ? kRowTones[row] : kRowTones[4]);
}
