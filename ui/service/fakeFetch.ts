// Test helper: a fetch stand-in that records requests and answers from a script.

import { vi } from "vitest";

export interface RecordedRequest {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: string | undefined;
  init: RequestInit;
}

export type Answer = Response | Error | ((request: RecordedRequest) => Response | Promise<Response>);

export function jsonReply(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });
}

/** Installs a fake fetch answering every request with `answer`; returns the recorded requests. */
export function fakeFetch(answer: Answer): { requests: RecordedRequest[]; mock: ReturnType<typeof vi.fn> } {
  const requests: RecordedRequest[] = [];
  const mock = vi.fn(async (url: string, init: RequestInit = {}) => {
    const request: RecordedRequest = {
      url,
      method: init.method ?? "GET",
      headers: { ...(init.headers as Record<string, string> | undefined) },
      body: init.body as string | undefined,
      init,
    };
    requests.push(request);
    if (answer instanceof Error) throw answer;
    if (typeof answer === "function") return answer(request);
    return answer.clone();
  });
  vi.stubGlobal("fetch", mock);
  return { requests, mock };
}

/** Lets pending replies (fake fetch promises, body reads) settle. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 10; i++) await new Promise((resolve) => setTimeout(resolve, 0));
}
