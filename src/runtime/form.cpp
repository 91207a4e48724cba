/*
 * Runtime model of a form and its controls. Each control setter stores its value and then calls
 * changed(), which forwards to the owning form, so every property change ends in Form::changed.
 * Controls add themselves to the form's collection as they are built. Timers pass their state to
 * Application::Current() through sync, and showing a form goes through Application::Show.
 */
#include "runtime/form.h"

#include "runtime/application.h"

namespace rt {

// With the high bit clear, the three low bytes are read lowest first: 0x00336699 gives {153, 102,
// 51}. With the high bit set, only the low byte chooses the colour.
Rgb ColorFromBgr(std::uint32_t bgr)
{
    if (bgr & 0x80000000u) {
        // A system colour: the classic Windows defaults of those the program uses.
        switch (bgr & 0xFF) {
        case 0x05: return {255, 255, 255};  // window background
        case 0x08: return {0, 0, 0};        // window text
        default: return {192, 192, 192};    // button face and the rest
        }
    }
    return {static_cast<std::uint8_t>(bgr & 0xFF), static_cast<std::uint8_t>((bgr >> 8) & 0xFF),
            static_cast<std::uint8_t>((bgr >> 16) & 0xFF)};
}

// ---- Control ---------------------------------------------------------------

Control::Control(Form& form, Object& container, std::string name, Place place)
    : form_(form),
      container_(container),
      name_(std::move(name)),
      place_(place)
{
    // Because each control registers as it is built, construction order becomes the index order
    // that ControlsCollection::Item sees.
    form_.controls_.items_.push_back(this);
}

void Control::changed() { form_.changed(); }
// Every single-coordinate setter goes through here, so each change is reported once.
void Control::set(Single& field, Single v)
{
    field = v;
    changed();
}
void Control::Left(Single v) { set(place_.left, v); }
void Control::Top(Single v) { set(place_.top, v); }
void Control::Width(Single v) { set(place_.width, v); }
void Control::Height(Single v) { set(place_.height, v); }
// Both coordinates are set before the one changed() call, so a move is reported once rather than
// twice.
void Control::Move(Single left, Single top)
{
    place_.left = left;
    place_.top = top;
    changed();
}
void Control::Visible(bool v)
{
    visible_ = v;
    changed();
}

PictureBox::PictureBox(Form& form, Object& container, std::string name, Place place, rt::Picture picture)
    : Control(form, container, std::move(name), place),
      picture_(std::move(picture))
{
}
void PictureBox::Picture(const rt::Picture& p)
{
    if (p == picture_) return;  // the same picture again: nothing to show anew
    picture_ = p;
    changed();
}

Label::Label(Form& form, Object& container, std::string name, Place place, Look look, std::string caption)
    : Control(form, container, std::move(name), place),
      look_(std::move(look)),
      caption_(std::move(caption))
{
}
void Label::Caption(std::string c)
{
    caption_ = std::move(c);
    changed();
}

Frame::Frame(Form& form, Object& container, std::string name, Place place, Rgb backColor, std::string caption)
    : Control(form, container, std::move(name), place),
      backColor_(backColor),
      caption_(std::move(caption))
{
}

// A timer has no place of its own: the form is also its container, and its Place is default-built.
Timer::Timer(Form& form, std::string name, int intervalMs, bool enabled)
    : Control(form, form, std::move(name), {}),
      enabled_(enabled),
      interval_(intervalMs)
{
}

// Application is told only when platformTimer_ is nonzero.
Timer::~Timer()
{
    if (platformTimer_ != 0) Application::Current().timerDestroyed(*this);
}

// Nothing is reported to the form here; the new state goes to Application through sync.
void Timer::Enabled(bool v)
{
    enabled_ = v;
    sync();
}
void Timer::Interval(int ms)
{
    interval_ = ms;
    sync();
}
void Timer::sync() { Application::Current().syncTimer(*this); }

// Indexes start at zero: with three controls, both 3 and -1 raise SubscriptOutOfRange.
Control& ControlsCollection::Item(Integer index) const
{
    const int i = index.value();
    if (i < 0 || i >= static_cast<int>(items_.size())) Raise(err::SubscriptOutOfRange);
    return *items_[static_cast<std::size_t>(i)];
}

// ---- Form ------------------------------------------------------------------

Form::Form(Design design) : design_(std::move(design)), picture_(design_.picture)
{
    // The outer size is derived from the client size. With a nonzero borderStyle and a 4000 by
    // 3000 client area, the width is 4000 + 2 × 60 = 4120 and the height is 3000 + 345 + 60 =
    // 3405.
    width_ = design_.clientWidth + 2 * ClientLeft();
    height_ = design_.clientHeight + ClientTop() + ClientLeft();
}

Form::~Form() = default;

Single Form::ClientLeft() const { return design_.borderStyle == 0 ? 0.0f : 60.0f; }
Single Form::ClientTop() const { return design_.borderStyle == 0 ? 0.0f : 345.0f; }

Rgb Form::BackColor() const { return ColorFromBgr(design_.backColor); }

void Form::Left(Single v) { Move(v, top_); }
void Form::Top(Single v) { Move(left_, v); }
// changed() runs even when the width is unchanged, but resized() runs only when it differs.
void Form::Width(Single v)
{
    const bool differs = v != width_;
    width_ = v;
    changed();
    if (differs) resized();
}
void Form::Height(Single v)
{
    const bool differs = v != height_;
    height_ = v;
    changed();
    if (differs) resized();
}
void Form::Move(Single left, Single top)
{
    left_ = left;
    top_ = top;
    changed();
}
void Form::Visible(bool v)
{
    // Making a hidden form visible goes through Show instead of setting visible_ here; hiding the
    // form, or setting true again, just stores the value.
    if (v && !visible_) {
        Show();
        return;
    }
    visible_ = v;
    changed();
}
void Form::Picture(const rt::Picture& p)
{
    if (p == picture_) return;  // the chase sets the same picture on every tick
    picture_ = p;
    changed();
}
void Form::Show() { Application::Current().Show(*this); }

// Form_Resize runs for a shown form whenever its size changes; before the
// form is first shown, size changes raise nothing.
void Form::resized()
{
    if (loaded_ && everShown_) Form_Resize();
}

}  // namespace rt
