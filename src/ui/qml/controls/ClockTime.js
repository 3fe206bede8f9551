.pragma library

// The local wall-clock time of an instant given in seconds since the epoch, as "HH:MM:SS" with
// hours 00..23; an instant outside the calendar's range gives an empty text.
function formatClockTime(seconds) {
    const d = new Date(Number(seconds) * 1000)
    if (isNaN(d.getTime()))
        return ""
    const two = (n) => (n < 10 ? "0" : "") + n
    return two(d.getHours()) + ":" + two(d.getMinutes()) + ":" + two(d.getSeconds())
}
