import { matchRange } from "./search";

/** A name with the part that matches the sidebar search marked; plain while nothing is searched. */
export function Marked({ text, query }: { text: string; query?: string }) {
  const range = query ? matchRange(text, query) : null;
  if (!range) return <>{text}</>;
  return (
    <>
      {text.slice(0, range[0])}
      <mark class="search-match">{text.slice(range[0], range[1])}</mark>
      {text.slice(range[1])}
    </>
  );
}
