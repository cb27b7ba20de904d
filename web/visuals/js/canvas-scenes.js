// Canvas 2D versions of the scenes, drawn where WebGL is missing or a shader
// fails. Simpler than the shaders but driven by the same look: two colours,
// the three bands, intensity, burst and blackout.

const TAU = Math.PI * 2;

function rgba([r, g, b], alpha = 1, scale = 1) {
  const c = (v) => Math.max(0, Math.min(255, Math.round(v * scale)));
  return `rgba(${c(r)},${c(g)},${c(b)},${alpha})`;
}

function mixRgb(a, b, k) {
  return [a[0] + (b[0] - a[0]) * k, a[1] + (b[1] - a[1]) * k, a[2] + (b[2] - a[2]) * k];
}

function hash(x, y) {
  const s = Math.sin(x * 127.1 + y * 311.7) * 43758.5453;
  return s - Math.floor(s);
}

const DRAW = {
  aurora(ctx, w, h, look, t) {
    ctx.globalCompositeOperation = 'lighter';
    for (let i = 0; i < 3; i += 1) {
      ctx.beginPath();
      for (let x = 0; x <= w; x += 8) {
        const px = (x / w) * 4 - 2;
        const y = h * (0.45 + 0.12 * i) - h * 0.14 * Math.sin(px * (1.4 + i * 0.6) + t * 0.18 * (2 + i) + i * 1.7);
        if (x === 0) ctx.moveTo(x, y); else ctx.lineTo(x, y);
      }
      ctx.strokeStyle = rgba(mixRgb(look.colorA, look.colorB, i / 2), 0.35 + 0.4 * look.bass);
      ctx.lineWidth = h * (0.04 + 0.05 * look.mid);
      ctx.stroke();
    }
  },
  tunnel(ctx, w, h, look, t) {
    const speed = t * (0.7 + 1.6 * look.bass);
    for (let i = 12; i > 0; i -= 1) {
      const z = ((i - (speed % 1)) / 12);
      const size = Math.max(w, h) * z * z;
      ctx.strokeStyle = rgba(i % 2 ? look.colorA : look.colorB, 0.3 + 0.6 * (1 - z));
      ctx.lineWidth = 2 + 10 * z * (0.5 + look.mid);
      ctx.strokeRect(w / 2 - size / 2, h / 2 - size / 2, size, size);
    }
  },
  kaleido(ctx, w, h, look, t) {
    ctx.save();
    ctx.translate(w / 2, h / 2);
    for (let k = 0; k < 12; k += 1) {
      ctx.rotate(TAU / 12);
      ctx.beginPath();
      const r = Math.min(w, h) * (0.3 + 0.2 * look.bass);
      ctx.moveTo(0, 0);
      ctx.lineTo(r, r * 0.3 * Math.sin(t + k));
      ctx.lineTo(r * 0.6, r * 0.5);
      ctx.closePath();
      ctx.fillStyle = rgba(k % 2 ? look.colorA : look.colorB, 0.45 + 0.3 * look.mid);
      ctx.fill();
    }
    ctx.restore();
  },
  plasma(ctx, w, h, look, t) {
    const cols = 32;
    const rows = 18;
    const cw = w / cols;
    const ch = h / rows;
    for (let y = 0; y < rows; y += 1) {
      for (let x = 0; x < cols; x += 1) {
        const px = x / cols * 4 - 2;
        const py = y / rows * 2 - 1;
        const v = (Math.sin(px * 3 + t * 0.5) + Math.sin(py * 3 + t * 0.65) + Math.sin(Math.hypot(px, py) * 4 - t - look.bass * 3)) / 3;
        ctx.fillStyle = rgba(mixRgb(look.colorA, look.colorB, 0.5 + 0.5 * v), 1, 0.6 + 0.4 * Math.cos(v * 3 + look.mid * 3));
        ctx.fillRect(x * cw, y * ch, cw + 1, ch + 1);
      }
    }
  },
  horizon(ctx, w, h, look, t) {
    const horizon = h * 0.55;
    ctx.fillStyle = rgba(look.colorA, 1, 0.9);
    ctx.beginPath();
    ctx.arc(w / 2, horizon - h * 0.05, h * 0.26, Math.PI, TAU);
    ctx.fill();
    ctx.strokeStyle = rgba(look.colorB, 0.8);
    ctx.lineWidth = 2;
    const offset = (t * (1.2 + 2.5 * look.bass)) % 1;
    for (let i = 0; i < 14; i += 1) {
      const y = horizon + (h - horizon) * ((i + offset) / 14) ** 2;
      ctx.beginPath(); ctx.moveTo(0, y); ctx.lineTo(w, y); ctx.stroke();
    }
    for (let i = -10; i <= 10; i += 1) {
      ctx.beginPath(); ctx.moveTo(w / 2 + i * w * 0.02, horizon); ctx.lineTo(w / 2 + i * w * 0.2, h); ctx.stroke();
    }
  },
  rings(ctx, w, h, look, t) {
    const max = Math.hypot(w, h) / 2;
    const phase = (t * 0.5 + look.bass) % 1;
    for (let i = 0; i < 10; i += 1) {
      ctx.beginPath();
      ctx.arc(w / 2, h / 2, max * ((i + phase) / 10), 0, TAU);
      ctx.strokeStyle = rgba(i % 2 ? look.colorA : look.colorB, 0.9 - i * 0.07);
      ctx.lineWidth = 3 + 14 * look.bass;
      ctx.stroke();
    }
  },
  starfield(ctx, w, h, look, t) {
    for (let i = 0; i < 160; i += 1) {
      const z = (hash(i, 1) + t * (0.05 + 0.2 * look.bass)) % 1;
      const x = w / 2 + (hash(i, 2) - 0.5) * w * 1.6 * z * z;
      const y = h / 2 + (hash(i, 3) - 0.5) * h * 1.6 * z * z;
      ctx.fillStyle = rgba(hash(i, 4) > 0.5 ? look.colorA : look.colorB, z);
      const size = 1 + 4 * z * (1 + look.high);
      ctx.fillRect(x, y, size, size);
    }
  },
  waves(ctx, w, h, look, t) {
    for (let i = 0; i < 5; i += 1) {
      const amp = h * (0.05 + 0.18 * (look.bass + (look.high - look.bass) * (i / 4)));
      ctx.beginPath();
      for (let x = 0; x <= w; x += 6) {
        const y = h / 2 + (i - 2) * h * 0.07 + amp * Math.sin((x / w) * (2 + i) * 2 + t * (1 + i * 0.3) + i);
        if (x === 0) ctx.moveTo(x, y); else ctx.lineTo(x, y);
      }
      ctx.strokeStyle = rgba(mixRgb(look.colorA, look.colorB, i / 4), 0.9);
      ctx.lineWidth = 3;
      ctx.stroke();
    }
  },
  bars(ctx, w, h, look, t) {
    const n = 24;
    const bw = w / n;
    for (let i = 0; i < n; i += 1) {
      const band = i < n / 3 ? look.bass : i < (2 * n) / 3 ? look.mid : look.high;
      const height = h * (0.14 + 0.06 * Math.sin(t * 2 + i) + 0.8 * band * (0.6 + 0.4 * hash(i, Math.floor(t * 4))));
      const gradient = ctx.createLinearGradient(0, h, 0, h - height);
      gradient.addColorStop(0, rgba(look.colorA));
      gradient.addColorStop(1, rgba(look.colorB));
      ctx.fillStyle = gradient;
      ctx.fillRect(i * bw + bw * 0.12, h - height, bw * 0.76, height);
    }
  },
  nebula(ctx, w, h, look, t) {
    ctx.globalCompositeOperation = 'lighter';
    for (let i = 0; i < 6; i += 1) {
      const x = w * (0.5 + 0.35 * Math.sin(t * 0.1 * (1 + i * 0.3) + i));
      const y = h * (0.5 + 0.3 * Math.cos(t * 0.08 * (1 + i * 0.2) + i * 2));
      const r = Math.max(w, h) * (0.25 + 0.1 * look.bass);
      const gradient = ctx.createRadialGradient(x, y, 0, x, y, r);
      gradient.addColorStop(0, rgba(i % 2 ? look.colorA : look.colorB, 0.5 + 0.3 * look.mid));
      gradient.addColorStop(1, 'rgba(0,0,0,0)');
      ctx.fillStyle = gradient;
      ctx.fillRect(0, 0, w, h);
    }
  },
};

export const CANVAS_SCENE_NAMES = Object.freeze(Object.keys(DRAW));

// Draws one frame of `scene` on a 2D context of w × h pixels.
export function drawCanvasScene(ctx, scene, w, h, look, t) {
  ctx.globalCompositeOperation = 'source-over';
  ctx.fillStyle = '#000';
  ctx.fillRect(0, 0, w, h);
  const draw = DRAW[scene] || DRAW.aurora;
  ctx.save();
  draw(ctx, w, h, look, t);
  ctx.restore();
  ctx.globalCompositeOperation = 'source-over';
  const dim = 1 - look.intensity;
  if (dim > 0) {
    ctx.fillStyle = `rgba(0,0,0,${dim})`;
    ctx.fillRect(0, 0, w, h);
  }
  if (look.burst > 0) {
    ctx.fillStyle = `rgba(255,244,226,${Math.min(1, look.burst * 0.65)})`;
    ctx.fillRect(0, 0, w, h);
  }
  if (look.blackout) {
    ctx.fillStyle = '#000';
    ctx.fillRect(0, 0, w, h);
  }
}
