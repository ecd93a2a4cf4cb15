# Turns the raw runs of compare_cjpeg.sh (runs.csv) into the Markdown tables on
# standard output and one summary row per set, image, mode and thread count in the
# file `summary`.
# Variables: summary, cpus; large and small (the images of the time and small sets);
# base, tall, huge (the 24 MP detailed image and the memory images); default_mode and
# default_settings (zr's options of the first mode and of its default settings).
# Columns: set,image,width,height,zr_options,cjpeg_options,threads,pin,tool,run,seconds,peak_kib

function add_unique(list, count, value,    i) {
    for (i = 1; i <= count; ++i) if (list[i] == value) return count
    list[count + 1] = value
    return count + 1
}

# Median of the runs stored under one key, or under two together; -1 without runs.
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

function key(set, image, mode, threads, tool) { return set SUBSEP image SUBSEP mode SUBSEP threads SUBSEP tool }
# cjpeg's median over both of zr's thread counts, and its larger peak.
function cjpeg_median(set, image, mode) { return median(key(set, image, mode, "1", "cjpeg"), key(set, image, mode, "default", "cjpeg")) }
function cjpeg_peak(set, image, mode,    a, b) {
    a = peak[key(set, image, mode, "1", "cjpeg")]
    b = peak[key(set, image, mode, "default", "cjpeg")]
    return a > b ? a : b
}
function size(im) { return width[im] "x" height[im] }
function secs(s) { return s < 0 ? "-" : s < 0.1 ? sprintf("%.4f", s) : sprintf("%.3f", s) }
function mb(kib) { return sprintf("%.1f", kib * 1024 / 1e6) }
function verdict(ok) { return ok ? "met" : "**not met**" }
function in_list(list, value) { return index(" " list " ", " " value " ") > 0 }

BEGIN { FS = "," }
NR == 1 { next }
{
    k = key($1, $2, $5, $7, $9)
    seconds[k, ++count[k]] = $11
    if ($12 > peak[k]) peak[k] = $12
    if ($9 != "cat") {
        images = add_unique(image, images, $2)
        modes = add_unique(mode, modes, $5)
        cjpeg_options[$5] = $6
    }
    width[$2] = $3
    height[$2] = $4
}

# One row of the main table for each image of `set` among `list`, in every mode it
# has; the summary gets the same numbers.
function encode_rows(set, list,    i, j, im, m, cj, z1, zn) {
    for (i = 1; i <= images; ++i) {
        im = image[i]
        if (!in_list(list, im)) continue
        for (j = 1; j <= modes; ++j) {
            m = mode[j]
            cj = cjpeg_median(set, im, m)
            if (cj < 0) continue
            z1 = median(key(set, im, m, "1", "zr"), "")
            zn = median(key(set, im, m, "default", "zr"), "")
            ratio1[set, im, m] = z1 / cj
            ratio_n[set, im, m] = zn / cj
            zr_n[set, im, m] = zn
            zr_1[set, im, m] = z1
            printf "%s,%s,%d,%d,%s,%s,1 / default,%.6f,%.6f,%.6f,%d,%d,%d\n", set, im, width[im], height[im], m, cjpeg_options[m], cj, z1, zn, cjpeg_peak(set, im, m), peak[key(set, im, m, "1", "zr")], peak[key(set, im, m, "default", "zr")] > summary
            printf "| %s | `%s` | `%s` | %s | %s | %.2f | %s | %.2f | %s | %s / %s |\n", im, m, cjpeg_options[m], secs(cj), secs(z1), z1 / cj, secs(zn), zn / cj, mb(cjpeg_peak(set, im, m)), mb(peak[key(set, im, m, "1", "zr")]), mb(peak[key(set, im, m, "default", "zr")])
        }
    }
}

END {
    print "set,image,width,height,zr_options,cjpeg_options,threads,cjpeg_s,zr_1_thread_s,zr_default_s,cjpeg_peak_kib,zr_1_thread_peak_kib,zr_default_peak_kib" > summary
    print "Every run writes a new output name. `zr 1 thread`: ZR_THREADS=1; `zr default`: its own thread count."
    print ""
    print "| image | zr | cjpeg | cjpeg s | zr 1 thread s | zr / cjpeg | zr default s | zr / cjpeg | peak MB cjpeg | peak MB zr 1 / default |"
    print "|---|---|---|---|---|---|---|---|---|---|"
    encode_rows("time", large)
    encode_rows("small", small)

    n_large = split(large, large_list, " ")
    print ""
    line = ""
    for (i = 1; i <= n_large; ++i) {
        im = large_list[i]
        floor_s[im] = median(key("time", im, "-", "-", "cat"), "")
        line = line sprintf("%s%s %s s", line == "" ? "" : ", ", im, secs(floor_s[im]))
    }
    print "The floor, `cat` of the raster from the page cache: " line "."

    print ""
    print "Replacing an existing file (the new file is flushed to disk before the rename) against a new name:"
    print ""
    print "| image | zr | zr new name s | zr replacing s | replacing / new | cjpeg overwriting s |"
    print "|---|---|---|---|---|---|"
    zr_new = median(key("new-name", base, default_mode, "default", "zr"), "")
    zr_replacing = median(key("replace", base, default_mode, "default", "zr"), "")
    cj_over = median(key("replace", base, default_mode, "default", "cjpeg"), "")
    printf "| %s | `%s` | %s | %s | %.2f | %s |\n", base, default_mode, secs(zr_new), secs(zr_replacing), zr_replacing / zr_new, secs(cj_over)
    printf "replace,%s,%d,%d,%s,%s,default,%.6f,%.6f,%.6f,%d,%d,%d\n", base, width[base], height[base], default_mode, cjpeg_options[default_mode], cj_over, zr_new, zr_replacing, peak[key("replace", base, default_mode, "default", "cjpeg")], peak[key("new-name", base, default_mode, "default", "zr")], peak[key("replace", base, default_mode, "default", "zr")] > summary

    print ""
    printf "Scaling, `%s` on %s: ZR_THREADS=n pinned to processors 0..n-1 (cjpeg on one: %s s):\n\n", default_mode, base, secs(median(key("scaling", base, default_mode, "1", "cjpeg"), ""))
    print "| ZR_THREADS | zr s | speed-up | 0.7 n |"
    print "|---|---|---|---|"
    t1 = median(key("scaling", base, default_mode, "1", "zr"), "")
    worst_scaling = 1e9
    for (n = 1; count[key("scaling", base, default_mode, n "", "zr")] > 0; ++n) {
        tn = median(key("scaling", base, default_mode, n "", "zr"), "")
        printf "| %d | %s | %.2f | %.1f |\n", n, secs(tn), t1 / tn, 0.7 * n
        printf "scaling,%s,%d,%d,%s,,%d,,%.6f,,,,\n", base, width[base], height[base], default_mode, n, tn > summary
        if (n > 1 && t1 / tn / n < worst_scaling) { worst_scaling = t1 / tn / n; worst_scaling_at = n }
        top = n
    }

    # Every thread count of the memory set, in the order first seen.
    thread_counts = 0
    for (k in count) {
        split(k, part, SUBSEP)
        if (part[1] == "memory" && part[5] == "zr") seen_threads[part[4]] = 1
    }
    if ("default" in seen_threads) thread_list[++thread_counts] = "default"
    for (n = 1; n <= cpus; ++n) if ((n "") in seen_threads) thread_list[++thread_counts] = n ""
    print ""
    printf "Peak resident memory in MB at %s (one run each), by ZR_THREADS:\n\n", size(huge)
    header = "| zr |"
    rule = "|---|"
    for (t = 1; t <= thread_counts; ++t) { header = header " " thread_list[t] " |"; rule = rule "---|" }
    print header " cjpeg |"
    print rule "---|"
    worst_peak = growth = 0
    for (j = 1; j <= modes; ++j) {
        m = mode[j]
        if (count[key("memory", huge, m, "default", "cjpeg")] == 0) continue
        line = sprintf("| `%s` |", m)
        for (t = 1; t <= thread_counts; ++t) {
            p = peak[key("memory", huge, m, thread_list[t], "zr")]
            line = line " " mb(p) " |"
            if (p > worst_peak) { worst_peak = p; worst_peak_at = m ", ZR_THREADS " thread_list[t] }
            printf "memory,%s,%d,%d,%s,%s,%s,,,,,%d,\n", huge, width[huge], height[huge], m, cjpeg_options[m], thread_list[t], p > summary
        }
        print line " " mb(peak[key("memory", huge, m, "default", "cjpeg")]) " |"
        # Flat in height: the 24 MP image's timed runs against twice its height.
        for (t = 1; t <= 2; ++t) {
            threads = t == 1 ? "1" : "default"
            a = peak[key("time", base, m, threads, "zr")]
            b = peak[key("memory", tall, m, threads, "zr")]
            if (a > 0 && b - a > growth) { growth = b - a; growth_at = m ", ZR_THREADS " threads }
        }
    }

    s1_limit = cpus >= 12 ? 0.12 : 1.44 / cpus
    worst1 = worst_n = worst1_same = worst_n_same = worst_floor = worst_thumb = 0
    thumb_mode = default_mode " -p"
    for (i = 1; i <= n_large; ++i) {
        im = large_list[i]
        for (j = 1; j <= modes; ++j) {
            m = mode[j]
            if (!(("time" SUBSEP im SUBSEP m) in ratio_n)) continue
            if (ratio_n["time", im, m] > worst_n) { worst_n = ratio_n["time", im, m]; worst_n_at = m " on " im }
            if (ratio1["time", im, m] > worst1) { worst1 = ratio1["time", im, m]; worst1_at = m " on " im }
            # cjpeg makes no thumbnail: the worst of the modes that do the same work too.
            if (m != thumb_mode && ratio_n["time", im, m] > worst_n_same) { worst_n_same = ratio_n["time", im, m]; worst_n_same_at = m " on " im }
            if (m != thumb_mode && ratio1["time", im, m] > worst1_same) { worst1_same = ratio1["time", im, m]; worst1_same_at = m " on " im }
            f = zr_n["time", im, m] / floor_s[im]
            if (f > worst_floor) { worst_floor = f; worst_floor_at = m " on " im }
        }
        if (("time" SUBSEP im SUBSEP thumb_mode) in zr_n) {
            for (t = 1; t <= 2; ++t) {
                r = t == 1 ? zr_1["time", im, thumb_mode] / zr_1["time", im, default_mode] : zr_n["time", im, thumb_mode] / zr_n["time", im, default_mode]
                if (r > worst_thumb) { worst_thumb = r; worst_thumb_at = im (t == 1 ? ", one thread" : ", default threads") }
            }
        }
    }
    n_small = split(small, small_list, " ")
    small_ok = 1
    small_line = ""
    for (i = 1; i <= n_small; ++i) {
        im = small_list[i]
        if (!(("small" SUBSEP im SUBSEP default_settings) in ratio_n)) continue
        r = ratio_n["small", im, default_settings]
        limit = width[im] * height[im] >= 500000 ? 1.0 : 1.5
        if (r > limit) small_ok = 0
        small_line = small_line sprintf("%s%s %.2f (<= %.1f)", small_line == "" ? "" : ", ", im, r, limit)
    }

    print ""
    print "Targets:"
    print ""
    printf "- S1, default threads (%d CPUs) at 24 MP, zr <= %.2f x cjpeg: worst %.2f (`%s`; without `-p` %.2f, `%s`): %s; zr <= 2 x the `cat` floor: worst %.2f x (`%s`): %s\n", cpus, s1_limit, worst_n, worst_n_at, worst_n_same, worst_n_same_at, verdict(worst_n <= s1_limit), worst_floor, worst_floor_at, verdict(worst_floor <= 2)
    printf "- S2, scaling up to %d processors, speed-up >= 0.7 n: lowest speed-up / n %.2f (n = %d): %s\n", top, (worst_scaling == 1e9 ? 0 : worst_scaling), worst_scaling_at, verdict(top > 1 && worst_scaling >= 0.7)
    printf "- S3, `-p` on top of `%s`, <= 1.10 x: worst %.2f (%s): %s\n", default_mode, worst_thumb, worst_thumb_at, verdict(worst_thumb > 0 && worst_thumb <= 1.10)
    printf "- S4, small images in zr's default settings (`%s`), default threads: %s: %s\n", default_settings, small_line, verdict(small_ok && small_line != "")
    printf "- S5, one thread at 24 MP, zr <= 0.75 x cjpeg: worst %.2f (`%s`; without `-p` %.2f, `%s`): %s\n", worst1, worst1_at, worst1_same, worst1_same_at, verdict(worst1 <= 0.75)
    printf "- S6, peak at %s <= 16 MB at every thread count: largest %s MB (`%s`): %s; doubling the height (%s to %s) adds at most %s MB%s: %s\n", size(huge), mb(worst_peak), worst_peak_at, verdict(worst_peak * 1024 <= 16e6), size(base), size(tall), mb(growth), (growth > 0 ? " (`" growth_at "`)" : ""), (growth * 1024 <= 1e6 ? "flat" : "**not flat**")
}
