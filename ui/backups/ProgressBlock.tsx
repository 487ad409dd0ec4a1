/** The label and percentage of a running backup or restore above its bar. */
export function ProgressBlock({ progress, label, name }: { progress: number; label: string; name: string }) {
  const held = Math.min(Math.max(progress, 0), 100);
  const whole = Math.min(Math.max(Math.round(progress), 0), 100);
  return (
    <div class="backup-progress">
      <div class="backup-progress-line">
        <span class="backup-progress-label">{label}</span>
        <span>{whole}%</span>
      </div>
      <div
        class="backup-progress-track"
        role="progressbar"
        aria-label={name}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={whole}
      >
        <div class="backup-progress-fill" style={{ width: `max(2px, ${held}%)` }} />
      </div>
    </div>
  );
}
