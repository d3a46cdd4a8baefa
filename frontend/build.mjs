// Builds the page that is compiled into the launcher: the source page with its
// script parts joined in (each line "/* @part NAME.js */" of the page becomes the
// file NAME.js beside it, indented like the line) and with the @font-face rules
// of Inter (latin, cyrillic, greek) and of the Font Awesome icon fonts, whose
// files sit beside the page under fonts/ and are compiled in as one pack (see
// src/gui/page_files.h). The page needs no network at all; the web view fetches
// only the faces its text uses, and the page's own stylesheet stays small, which
// keeps the first parse and layout quick. The launcher's preview mode joins the
// parts of a page on disk by the same rule (src/gui/page_parts.h).
//
//   node frontend/build.mjs [--no-fonts] [source.html] [output.html]
//   -> output.html, fonts/ beside it, and page-files.pack beside it
//   (--no-fonts: output.html alone, its font style left empty)
import { readFileSync, writeFileSync, renameSync, mkdirSync } from 'node:fs';
import { dirname, resolve, join, basename } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const args = process.argv.slice(2);
const withFonts = args[0] !== '--no-fonts';
if (!withFonts) args.shift();
const source = resolve(args[0] ?? join(root, 'frontend/user/user-index.html'));
const output = resolve(args[1] ?? join(root, 'build/frontend/user-index.html'));
const modules = join(root, 'node_modules');

const INTER_WEIGHTS = [400, 500, 600, 700];
const INTER_SUBSETS = ['latin', 'cyrillic', 'greek'];
const PLACEHOLDER = '<style id="launcher-fonts"></style>';

// name -> bytes of every font file the page's rules name, in rule order.
const fontFiles = new Map();
function fontUrl(file) {
  const name = basename(file);
  if (!/^[a-z0-9][a-z0-9._-]*\.(woff2|ttf)$/.test(name)) throw new Error(`unexpected font file name ${name}`);
  fontFiles.set(name, readFileSync(file));
  return `url("fonts/${name}") format("${name.endsWith('.ttf') ? 'truetype' : 'woff2'}")`;
}

function interFaces() {
  const dir = join(modules, '@fontsource/inter');
  const out = [];
  for (const weight of INTER_WEIGHTS) {
    const css = readFileSync(join(dir, `${weight}.css`), 'utf8');
    for (const m of css.matchAll(/\/\* inter-([a-z-]+)-\d+-normal \*\/\s*(@font-face\s*\{[^}]*\})/g)) {
      if (!INTER_SUBSETS.includes(m[1])) continue;
      out.push(m[2].replace(/src:[^;]*;/, (src) => {
        const file = /url\(\.\/(files\/[^)]+\.woff2)\)/.exec(src);
        if (!file) throw new Error(`no woff2 source in ${m[0]}`);
        return `src: ${fontUrl(join(dir, file[1]))};`;
      }));
    }
  }
  if (out.length !== INTER_WEIGHTS.length * INTER_SUBSETS.length) {
    throw new Error(`expected ${INTER_WEIGHTS.length * INTER_SUBSETS.length} Inter faces, found ${out.length}`);
  }
  return out.join('\n');
}

// Of Font Awesome's two thousand icon rules (".fa-name{--fa:"\f00d"}") only
// those of the icons the page names are live: the engine parses and matches a
// stylesheet a few kilobytes long instead of seventy before the first paint.
// The page names its icons as whole class names, also where its script builds
// them, so every "fa-" word of the page is an icon or a style class it keeps.
// The rules of the other icons follow in one comment at the end of the
// stylesheet (HELD_ICON_RULES), which the page turns into rules when a document
// it shows names icons of its own (the server list's rows).
const HELD_ICON_RULES = 'launcher-held-icon-rules';
function splitIconRules(css, page) {
  const named = new Set(page.match(/\bfa-[a-z0-9-]+/g) ?? []);
  const held = [];
  const live = css.replace(/((?:\.fa-[a-z0-9-]+,)*\.fa-[a-z0-9-]+)\{--fa:"[^"]*"\}/g, (rule, selectors) => {
    if (selectors.split(',').some((s) => named.has(s.slice(1)))) return rule;
    held.push(rule);
    return '';
  });
  return { live, held: held.join('') };
}

// Font Awesome: the class definitions plus the solid and brands faces, as plain
// TrueType files: the engine takes them as they are, with no woff2 decoding at
// start (they are served from memory, so their size costs nothing on the wire).
function iconCss(page) {
  const dir = join(modules, '@fortawesome/fontawesome-free');
  const parts = ['fontawesome.min.css', 'solid.min.css', 'brands.min.css'].map((name) =>
    readFileSync(join(dir, 'css', name), 'utf8'));
  const { live, held } = splitIconRules(parts.join('\n'), page);
  if (held.includes('*/')) throw new Error('unexpected icon rule content');
  const faces = live.replace(/src:url\(\.\.\/webfonts\/([^)]+\.woff2)\) format\("woff2"\)(,url\([^)]*\) format\("[^"]*"\))*/g,
    (_, file) => `src:${fontUrl(join(dir, 'webfonts', file.replace('.woff2', '.ttf')))}`);
  return `${faces}\n/*${HELD_ICON_RULES}\n${held}\n*/`;
}

// Each part line of the page replaced by its file, every non-empty line of it
// indented like the part line; the part's last line feed is the part line's own.
const PART_LINE = /^([ \t]*)\/\* @part ([a-z0-9][a-z0-9_-]*\.js) \*\/[ \t]*$/;
function joinParts(page) {
  return page.split('\n').map((line) => {
    const m = PART_LINE.exec(line);
    if (!m) return line;
    const [, indent, name] = m;
    const part = readFileSync(join(dirname(source), name), 'utf8');
    if (/<\/script/i.test(part)) throw new Error(`${name}: a part may not hold "</script"`);
    return part.replace(/\n$/, '').split('\n').map((l) => (l === '' ? l : indent + l)).join('\n');
  }).join('\n');
}

const page = joinParts(readFileSync(source, 'utf8'));
if (!page.includes(PLACEHOLDER)) throw new Error(`${source}: missing ${PLACEHOLDER}`);
let built = page;
if (withFonts) {
  const css = `${interFaces()}\n${iconCss(page)}`;
  if (/<\/style/i.test(css) || /url\(\.\.?\//.test(css)) throw new Error('unexpected font stylesheet content');
  built = page.replace(PLACEHOLDER, () => `<style id="launcher-fonts">\n${css}\n</style>`);
}

function writeAtomically(file, data) {
  const tmp = `${file}.tmp-${process.pid}`;
  writeFileSync(tmp, data);
  renameSync(tmp, file);
}

const outDir = dirname(output);
mkdirSync(outDir, { recursive: true });
if (withFonts) {
  mkdirSync(join(outDir, 'fonts'), { recursive: true });
  const header = ['page-files 1'];
  for (const [name, bytes] of fontFiles) {
    header.push(`${name}\t${bytes.length}`);
    writeAtomically(join(outDir, 'fonts', name), bytes);
  }
  writeAtomically(join(outDir, 'page-files.pack'),
    Buffer.concat([Buffer.from(`${header.join('\n')}\n\n`), ...fontFiles.values()]));
}
writeAtomically(output, built);
