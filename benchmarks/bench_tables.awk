# Turns the raw runs of compare_cjpeg.sh (runs.csv) into the Markdown tables on
# standard output and one summary row per image and mode in the file `summary`.
# Variables: summary, cpus, timed (images with timing tables), tall, huge, base
# (the memory images, and the image of the same width they are compared with).
# Columns: set,image,width,height,zr_options,cjpeg_options,threads,tool,run,seconds,peak_kib

function add_unique(list, count, value,    i) {
    for (i = 1; i <= count; ++i) if (list[i] == value) return count
    list[count + 1] = value
    return count + 1
}

# Median of the runs stored under one key, or under two together.
function median(key1, key2,    n, i, m, v, tmp) {
    n = 0
    for (i = 1; i <= count[key1]; ++i) v[++n] = seconds[key1, i]
    if (key2 != "") for (i = 1; i <= count[key2]; ++i) v[++n] = seconds[key2, i]
    if (n == 0) return -1
    for (i = 2; i <= n; ++i) {
        tmp = v[i]
        for (m = i - 1; m >= 1 && v[m] > tmp; --m) v[m + 1] = v[m]
        v[m + 1] = tmp
    }
    if (n % 2) return v[(n + 1) / 2]
    return (v[n / 2] + v[n / 2 + 1]) / 2
}

function key(image, mode, threads, tool) { return image SUBSEP mode SUBSEP threads SUBSEP tool }
function size(im) { return width[im] "x" height[im] }
function secs(s) { return s < 0.1 ? sprintf("%.4f", s) : sprintf("%.3f", s) }
function mb(kib) { return sprintf("%.1f", kib * 1024 / 1e6) }
function verdict(ok) { return ok ? "met" : "**not met**" }

BEGIN { FS = "," }
NR == 1 { next }
{
    k = key($2, $5, $7, $8)
    seconds[k, ++count[k]] = $10
    if ($11 > peak[k]) peak[k] = $11
    images = add_unique(image, images, $2)
    modes = add_unique(mode, modes, $5)
    cjpeg_options[$5] = $6
    width[$2] = $3
    height[$2] = $4
}

END {
    print "| image | zr | cjpeg | cjpeg s | zr 1 thread s | zr / cjpeg | zr default s | zr / cjpeg | peak MB cjpeg | peak MB zr 1 / default |"
    print "|---|---|---|---|---|---|---|---|---|---|"
    print "image,width,height,zr_options,cjpeg_options,runs,cjpeg_s,zr_1_thread_s,zr_1_thread_ratio,zr_default_s,zr_default_ratio,cjpeg_peak_kib,zr_1_thread_peak_kib,zr_default_peak_kib" > summary
    worst1 = worst_n = 0
    for (i = 1; i <= images; ++i) {
        im = image[i]
        is_timed = index(" " timed " ", " " im " ") > 0
        for (j = 1; j <= modes; ++j) {
            m = mode[j]
            cj = median(key(im, m, "1", "cjpeg"), key(im, m, "default", "cjpeg"))
            z1 = median(key(im, m, "1", "zr"), "")
            zn = median(key(im, m, "default", "zr"), "")
            cj_peak = peak[key(im, m, "1", "cjpeg")]
            if (peak[key(im, m, "default", "cjpeg")] > cj_peak) cj_peak = peak[key(im, m, "default", "cjpeg")]
            z1_peak = peak[key(im, m, "1", "zr")]
            zn_peak = peak[key(im, m, "default", "zr")]
            printf "%s,%d,%d,%s,%s,%d,%.6f,%.6f,%.4f,%.6f,%.4f,%d,%d,%d\n", im, width[im], height[im], m, cjpeg_options[m], count[key(im, m, "1", "zr")], cj, z1, z1 / cj, zn, zn / cj, cj_peak, z1_peak, zn_peak > summary
            if (!is_timed) continue
            printf "| %s | `%s` | `%s` | %s | %s | %.2f | %s | %.2f | %s | %s / %s |\n", im, m, cjpeg_options[m], secs(cj), secs(z1), z1 / cj, secs(zn), zn / cj, mb(cj_peak), mb(z1_peak), mb(zn_peak)
            if (width[im] * height[im] >= 20e6) {
                if (z1 / cj > worst1) { worst1 = z1 / cj; worst1_at = m " on " im }
                if (zn / cj > worst_n) { worst_n = zn / cj; worst_n_at = m " on " im }
            } else if (j == 1) {
                small = small sprintf("%s%.2f (%s)", small == "" ? "" : ", ", zn / cj, im)
                if (zn / cj > worst_small) worst_small = zn / cj
            }
        }
    }

    print ""
    printf "Peak resident memory in MB of the %s image at %s / %s / %s (the first: the largest of its timed runs; the others: one run each):\n\n", "detailed", size(base), size(tall), size(huge)
    print "| zr | cjpeg | zr 1 thread | zr default | cjpeg |"
    print "|---|---|---|---|---|"
    worst_peak = growth = 0
    for (j = 1; j <= modes; ++j) {
        m = mode[j]
        line = sprintf("| `%s` | `%s` ", m, cjpeg_options[m])
        for (t = 1; t <= 3; ++t) {
            threads = t == 1 ? "1" : t == 2 ? "default" : "1"
            tool = t == 3 ? "cjpeg" : "zr"
            a = peak[key(base, m, threads, tool)]
            b = peak[key(tall, m, threads, tool)]
            c = peak[key(huge, m, threads, tool)]
            if (tool == "cjpeg") {
                if (peak[key(base, m, "default", tool)] > a) a = peak[key(base, m, "default", tool)]
                if (peak[key(tall, m, "default", tool)] > b) b = peak[key(tall, m, "default", tool)]
                if (peak[key(huge, m, "default", tool)] > c) c = peak[key(huge, m, "default", tool)]
            } else {
                if (c > worst_peak) { worst_peak = c; worst_peak_at = m (threads == "1" ? ", ZR_THREADS=1" : ", default threads") }
                if (b - a > growth) growth = b - a
            }
            line = line sprintf("| %s / %s / %s ", mb(a), mb(b), mb(c))
        }
        print line "|"
    }

    limit = cpus >= 8 ? 0.25 : 0.8 / (0.7 * cpus)
    print ""
    print "Targets:"
    print ""
    printf "- one thread at 24 MP, zr <= 0.8 x cjpeg: worst %.2f (`%s`): %s\n", worst1, worst1_at, verdict(worst1 <= 0.8)
    printf "- default threads (%d CPUs) at 24 MP, zr <= %.2f x cjpeg: worst %.2f (`%s`): %s\n", cpus, limit, worst_n, worst_n_at, verdict(worst_n <= limit)
    printf "- 1 MP, `%s` with default threads, zr <= 1.0 x cjpeg: %s: %s\n", mode[1], small, verdict(worst_small <= 1.0)
    printf "- memory: peak at %s <= 64 MB: largest %s MB (`%s`): %s; doubling the height (%s to %s) adds at most %s MB: %s\n", size(huge), mb(worst_peak), worst_peak_at, verdict(worst_peak * 1024 <= 64e6), size(base), size(tall), mb(growth), growth * 1024 <= 1e6 ? "flat" : "**not flat**"
}
