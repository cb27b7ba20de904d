// Fragment shaders of the scenes (GLSL ES 1.00, so any WebGL 1 context runs
// them). Each scene defines `vec3 scene(vec2 uv, vec2 p)`: uv runs 0..1 over
// the canvas, p is centred with y in -1..1. The shared prelude supplies the
// uniforms and noise helpers; the epilogue applies intensity, burst and
// blackout the same way for every scene.

const PRELUDE = `
precision mediump float;
uniform vec2 u_res;
uniform float u_time;
uniform float u_bass;
uniform float u_mid;
uniform float u_high;
uniform vec3 u_colA;
uniform vec3 u_colB;
uniform float u_intensity;
uniform float u_burst;
uniform float u_blackout;

float hash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }
float noise(vec2 p) {
  vec2 i = floor(p);
  vec2 f = fract(p);
  f = f * f * (3.0 - 2.0 * f);
  float a = hash(i), b = hash(i + vec2(1.0, 0.0)), c = hash(i + vec2(0.0, 1.0)), d = hash(i + vec2(1.0, 1.0));
  return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}
float fbm(vec2 p) {
  float v = 0.0;
  float a = 0.5;
  for (int i = 0; i < 5; i++) { v += a * noise(p); p *= 2.02; a *= 0.5; }
  return v;
}
`;

const EPILOGUE = `
void main() {
  vec2 uv = gl_FragCoord.xy / u_res;
  vec2 p = (2.0 * gl_FragCoord.xy - u_res) / u_res.y;
  vec3 c = scene(uv, p) * u_intensity;
  c = mix(c, vec3(1.0, 0.957, 0.886), clamp(u_burst * 0.65, 0.0, 1.0));
  gl_FragColor = vec4(clamp(c, 0.0, 1.0) * (1.0 - u_blackout), 1.0);
}
`;

const BODIES = {
  aurora: `
vec3 scene(vec2 uv, vec2 p) {
  float t = u_time * 0.18;
  float glow = 0.0;
  for (float fi = 0.0; fi < 3.0; fi += 1.0) {
    float y = 0.28 * sin(p.x * (1.4 + fi * 0.6) + t * (2.0 + fi) + fi * 1.7) + 0.12 * sin(p.x * 3.1 - t * 3.0 + fi);
    float d = abs(p.y - y + 0.25 * fi - 0.25);
    glow += (0.02 + 0.05 * u_mid) / (d + 0.03);
  }
  vec3 col = mix(u_colA, u_colB, clamp(uv.y + 0.25 * sin(t * 4.0 + p.x), 0.0, 1.0));
  return col * glow * (0.7 + 0.6 * u_bass) + 0.05 * u_colB * (1.0 - uv.y);
}`,
  tunnel: `
vec3 scene(vec2 uv, vec2 p) {
  float r = length(p);
  float a = atan(p.y, p.x);
  float z = 0.45 / (r + 0.05) + u_time * (0.7 + 1.6 * u_bass);
  float rings = 0.5 + 0.5 * sin(z * 6.0);
  float spokes = 0.5 + 0.5 * sin(a * 6.0 + u_time * 0.5);
  vec3 col = mix(u_colA, u_colB, spokes);
  float fade = smoothstep(0.0, 0.5, r);
  return col * rings * fade * (0.55 + 0.7 * u_mid) + u_high * 0.4 * col * step(0.92, fract(z)) * fade;
}`,
  kaleido: `
vec3 scene(vec2 uv, vec2 p) {
  float r = length(p);
  float a = atan(p.y, p.x) + u_time * 0.1;
  float k = 6.2831853 / 6.0;
  a = abs(mod(a, k) - 0.5 * k);
  vec2 q = r * vec2(cos(a), sin(a)) + 0.12 * vec2(sin(u_time * 0.3), cos(u_time * 0.21));
  float v = sin(q.x * 10.0 + u_time) * cos(q.y * 10.0 - u_time * 0.7);
  v += 0.5 * sin(r * 8.0 - u_time * 2.0 - u_bass * 4.0);
  vec3 col = mix(u_colA, u_colB, 0.5 + 0.5 * v);
  return col * (0.35 + 0.65 * smoothstep(-0.2, 1.0, v)) * (1.0 - 0.3 * r) * (0.7 + 0.5 * u_mid);
}`,
  plasma: `
vec3 scene(vec2 uv, vec2 p) {
  float t = u_time * 0.5;
  float v = sin(p.x * 3.0 + t) + sin(p.y * 3.0 + t * 1.3) + sin((p.x + p.y) * 2.0 + t * 0.7)
    + sin(length(p) * 4.0 - t * 2.0 - u_bass * 3.0);
  v *= 0.25;
  vec3 col = mix(u_colA, u_colB, 0.5 + 0.5 * sin(v * 3.14159));
  return col * (0.55 + 0.45 * cos(v * 6.2831 + u_mid * 3.0));
}`,
  horizon: `
vec3 scene(vec2 uv, vec2 p) {
  float horizon = -0.1;
  vec3 col = vec3(0.0);
  if (p.y < horizon) {
    float depth = 0.4 / (horizon - p.y + 0.002);
    vec2 g = vec2(p.x * depth, depth + u_time * (1.2 + 2.5 * u_bass));
    vec2 cell = abs(fract(g) - 0.5);
    float line = smoothstep(0.4, 0.5, max(cell.x, cell.y));
    col = u_colB * line * exp(-depth * 0.12) * (0.7 + 0.8 * u_mid);
  } else {
    vec2 s = p - vec2(0.0, 0.25);
    float sun = smoothstep(0.52, 0.5, length(s));
    float cut = step(0.35, fract((p.y - u_time * 0.05) * 12.0)) + step(0.3, p.y);
    col = mix(u_colA, vec3(1.0, 0.85, 0.3), clamp(p.y, 0.0, 1.0)) * sun * min(cut, 1.0) * (0.8 + 0.4 * u_bass);
    col += u_colA * 0.18 * (1.0 - p.y);
  }
  return col;
}`,
  rings: `
vec3 scene(vec2 uv, vec2 p) {
  float r = length(p);
  float w = sin(r * 18.0 - u_time * 3.0 - u_bass * 6.0);
  float ring = smoothstep(0.55, 1.0, w);
  vec3 col = mix(u_colA, u_colB, 0.5 + 0.5 * sin(r * 4.0 - u_time));
  return col * (ring * (0.5 + u_bass) + 0.06 + 0.25 * u_high * ring) * smoothstep(1.7, 0.2, r);
}`,
  starfield: `
vec3 scene(vec2 uv, vec2 p) {
  vec3 col = vec3(0.0);
  for (float fi = 0.0; fi < 4.0; fi += 1.0) {
    float depth = fract(fi * 0.25 + u_time * (0.05 + 0.2 * u_bass));
    float scale = mix(24.0, 1.5, depth);
    vec2 q = p * scale + fi * 17.31;
    vec2 id = floor(q);
    vec2 f = fract(q) - 0.5;
    float h = hash(id);
    vec2 off = (vec2(hash(id + 1.3), hash(id + 2.7)) - 0.5) * 0.6;
    float size = 0.05 + 0.12 * depth;
    float star = smoothstep(size, 0.0, length(f - off)) * step(0.55, h);
    star *= smoothstep(0.0, 0.3, depth) * smoothstep(1.0, 0.75, depth);
    col += star * mix(u_colA, u_colB, h) * (1.2 + 2.0 * u_high);
  }
  return col + 0.06 * u_colB * (1.0 - 0.5 * length(p));
}`,
  waves: `
vec3 scene(vec2 uv, vec2 p) {
  vec3 col = vec3(0.0);
  for (float fi = 0.0; fi < 5.0; fi += 1.0) {
    float amp = 0.1 + 0.35 * mix(u_bass, u_high, fi / 4.0);
    float y = amp * sin(p.x * (2.0 + fi) + u_time * (1.0 + fi * 0.3) + fi) + (fi - 2.0) * 0.14;
    float d = abs(p.y - y);
    col += mix(u_colA, u_colB, fi / 4.0) * 0.012 / (d + 0.004);
  }
  return col * 0.45;
}`,
  bars: `
vec3 scene(vec2 uv, vec2 p) {
  float n = 24.0;
  float x = floor(uv.x * n);
  float h = hash(vec2(x, floor(u_time * 4.0)));
  float band = x < n / 3.0 ? u_bass : (x < 2.0 * n / 3.0 ? u_mid : u_high);
  float height = 0.12 + 0.8 * band * (0.6 + 0.4 * h) + 0.05 * sin(u_time * 2.0 + x);
  float fx = fract(uv.x * n);
  float inside = step(0.12, fx) * step(fx, 0.88);
  float bar = inside * step(uv.y, height);
  vec3 col = mix(u_colA, u_colB, uv.y / max(height, 0.01));
  float cap = smoothstep(0.012, 0.0, abs(uv.y - height - 0.02)) * inside;
  return col * bar * 0.9 + cap * mix(u_colB, vec3(1.0), 0.5) + 0.04 * u_colA;
}`,
  nebula: `
vec3 scene(vec2 uv, vec2 p) {
  vec2 q = p * 1.5;
  float t = u_time * 0.08;
  float n = fbm(q + vec2(fbm(q + t), fbm(q - t + 3.1)) * (1.0 + u_mid));
  vec3 col = mix(u_colA, u_colB, clamp(n * 1.4 - 0.2, 0.0, 1.0));
  return col * (0.15 + 1.3 * n * n) * (0.7 + 0.6 * u_bass);
}`,
};

export const SHADER_SCENES = Object.freeze(Object.entries(BODIES).map(([name, body]) => Object.freeze({
  name,
  fragment: `${PRELUDE}${body}${EPILOGUE}`,
})));

export const VERTEX_SHADER = `
attribute vec2 a_pos;
void main() { gl_Position = vec4(a_pos, 0.0, 1.0); }
`;
